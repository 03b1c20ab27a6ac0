#pragma once
// What the program sets on its application object before it makes the main
// window.
class QApplication;

namespace tertul {

// Names the application "Tertul" and its desktop entry
// org.example.tertul.Tertul, gives it Tertul's icon and a highlight
// colour that its highlighted text is readable on, and loads Qt's own
// Spanish texts, so that standard buttons and context menus read "Aceptar",
// "&Copiar". No display name is set: the desktop would show every window
// title followed by " — Tertul", and the main window's title is exactly
// "Tertul 0.27i".
void SetUpApplication(QApplication& app);

}  // namespace tertul
