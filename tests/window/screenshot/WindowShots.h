#pragma once
// The pictures of the window and of every dialog and box it shows, each in the state an operator
// meets it in: the runs go to scripted servers on 127.0.0.1, started here and stopped by PID.
#include <QDir>
#include <QString>

class TForm1;
class TScreenshotPlatform;

class TWindowShots {
public:
  TWindowShots(TForm1& form, TScreenshotPlatform& platform, const QDir& folder)
      : form_(form), platform_(platform), folder_(folder) {}

  // Takes them all; false when one could not be taken.
  bool TakeAll();

private:
  bool Main();
  bool Connection();
  bool Delivery();
  bool PreviewAndLoginWarning();
  bool LostCharacters();
  bool ConnectionRefused();
  bool RunAndClosing();
  bool RetryWait();
  bool ResultsWithTooltip();
  bool AttachmentsAndCheck();
  bool Suppressions();
  bool Bounces();

  QString Path(const char* fileName) const { return folder_.filePath(fileName); }
  void PointAt(int port, int addresses);
  void CloseResults();

  TForm1& form_;
  TScreenshotPlatform& platform_;
  QDir folder_;
};
