#pragma once
// The nick field. Typed characters that a nick cannot hold become '_', and
// once the text holds a ':' (nick:passphrase) the field masks its contents
// with 'x' or 'X', so a pass phrase never shows.
#include <QLineEdit>
#include <functional>

class QProxyStyle;

namespace tertul {

class MaskStyle;

class NickEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit NickEdit(QWidget* parent = nullptr);

  // Runs on Enter; the key itself is swallowed.
  std::function<void()> onEnter;

  // The character masking uses now ('x' or 'X'); meaningful while masked.
  QChar MaskCharacter() const;
  bool Masked() const { return echoMode() == QLineEdit::Password; }
  // Shows text with masking off.
  void ShowUnmasked(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Decided before every typed key, from the text as it is before the key.
  void ApplyMaskRule();
  void SetMaskCharacter(QChar c);

  MaskStyle* style_;
};

}  // namespace tertul
