#include "app/classlib/forms.h"

#include <QApplication>
#include <QtGlobal>
#include <cstdlib>

#include "app/classlib/error_box.h"
#include "app/classlib/fonts.h"

namespace vcl {

namespace {
TApplication theApplication;

QtMessageHandler qtMessageHandler = nullptr;  // the one in place before ours

// Qt aborts after a fatal message, for one when no window system can be reached at start. The
// message has been written by then: the program ends with status 1, not with a crash.
void EndOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  qtMessageHandler(type, context, message);
  if (type == QtFatalMsg) std::_Exit(1);
}
}  // namespace

TApplication* const Application = &theApplication;

TApplication::TApplication() = default;
TApplication::~TApplication() = default;

void TApplication::Initialize(int& argc, char** argv) {
  if (qtMessageHandler == nullptr) qtMessageHandler = qInstallMessageHandler(EndOnFatalMessage);
  if (QApplication::instance() == nullptr)
    qtApplication_ = std::make_unique<QApplication>(argc, argv);
  InstallFontSubstitutes();
}

QString TApplication::Title() const {
  return title_.isEmpty() ? QCoreApplication::applicationName() : title_;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // The raw pointer is taken before the move empties `form`; the first form adopted is the main
  // one.
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->show();
  // The main form is the program's one window that quits on close, so closing it ends
  // the loop.
  QApplication::exec();
  // Order matters: mainForm_ points into forms_, and the forms are widgets, which must be
  // destroyed while the QApplication still exists.
  mainForm_ = nullptr;
  forms_.clear();
  qtApplication_.reset();
}

void TApplication::HandleException(TObject* sender, const std::exception& exception) {
  if (OnException) {
    OnException(sender, exception);
  } else {
    ShowException(exception);
  }
}

void TApplication::ShowException(const std::exception& exception) {
  ShowErrorBox(Title(), QString::fromUtf8(exception.what()));
}

}  // namespace vcl
