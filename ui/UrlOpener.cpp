/*
 * Passes web addresses to the desktop's URL handler and reports failure in a dialog.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

#include "DialogQueue.h"
#include "Text.h"
#include "TranscriptLinks.h"

namespace tertul {

bool DesktopUrlOpener::Open(const QUrl& url) { return QDesktopServices::openUrl(url); }

void OpenWebAddress(UrlOpener& opener, DialogQueue& dialogs, const QString& address) {
  const QUrl url = WebUrl(address);
  // An invalid URL never reaches opener; both failures share the error box.
  if (url.isValid() && opener.Open(url)) return;
  dialogs.ShowError(Ui("No se ha podido abrir el navegador con la dirección:\n") + FromDisplay(address));
}

}  // namespace tertul
