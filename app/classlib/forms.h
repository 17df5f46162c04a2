#pragma once
// Forms and the application object.
//
// A form is a top-level window whose layout comes from a form resource (form_resource.h).
// A subclass offers its component fields and handlers by name, then reads its resource at
// the end of its constructor, the way a Qt Designer form calls setupUi:
//
//   TForm1::TForm1() {
//     BindComponent("Image1", Image1);
//     BindHandler("Button1Click", &TForm1::Button1Click);
//     ...
//     ReadForm(":/forms/Unit1.dfm");  // builds the window, then runs OnCreate
//   }

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <exception>
#include <vector>

#include "app/classlib/classes.h"

class QApplication;

namespace vcl {

class TControl;
struct TResourceObject;
struct TResourceProperty;
class THandlerTable;

enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter, poDesktopCenter };

class TForm : public QWidget {
 public:
  TForm();
  ~TForm() override;

  QString Name() const { return objectName(); }
  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  // Outer position of the window on the screen.
  int Left() const { return x(); }
  int Top() const { return y(); }
  void SetLeft(int left) { move(left, y()); }
  void SetTop(int top) { move(x(), top); }
  // Size of the area inside the frame.
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }
  void SetClientWidth(int width) { resize(width, height()); }
  void SetClientHeight(int height) { resize(width(), height); }
  // Anything but poDesigned centres the window on its screen each time it is shown.
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }

  // The component of that name and class from the resource; nullptr when there is none or
  // it is of another class.
  template <class T>
  T* FindComponent(const QString& name) const {
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : dynamic_cast<T*>(found->second);
  }

  // Centres the window first when Position asks for it.
  void setVisible(bool visible) override;

  // Raised once, through the exception guard, when the whole form has been read.
  TNotifyEvent OnCreate;

 protected:
  // Sets `field` to the component `name` as soon as the resource creates it. Reading fails
  // when the resource has no such component or it is not a `Control`.
  template <class Control>
  void BindComponent(const QString& name, Control*& field) {
    componentBinders_[name] = [&field](TControl* component) {
      field = dynamic_cast<Control*>(component);
      return field != nullptr;
    };
  }
  // Offers `handler` to the resource's event properties under `name`.
  template <class Form>
  void BindHandler(const QString& name, void (Form::*handler)(TObject* Sender)) {
    Form* form = static_cast<Form*>(this);
    BindHandler(name, [form, handler](TObject* sender) { (form->*handler)(sender); });
  }
  void BindHandler(const QString& name, TNotifyEvent handler);

  // Reads the form resource `resourceName` (a Qt resource path such as ":/forms/Unit1.dfm"
  // or a file): applies the form's properties, creates its components in order with their
  // properties and events, binds the fields, orders the focus chain, then raises OnCreate.
  // Raises EReadError for any mistake in the resource.
  void ReadForm(const QString& resourceName);
  // The same from the resource's text; `source` names it in error messages.
  void ReadFormText(const QString& text, const QString& source);

 private:
  void ReadFormProperty(const TResourceProperty& property);
  void ReadFontProperty(const TResourceProperty& property);
  void CreateComponents(const TResourceObject& parentObject, QWidget* parent,
                        const QString& source);
  void OrderTabs();

  std::unique_ptr<THandlerTable> handlers_;
  std::map<QString, std::function<bool(TControl*)>> componentBinders_;
  std::map<QString, TControl*> components_;
  std::vector<TControl*> creationOrder_;
  TPosition position_ = TPosition::poDesigned;
};

// Called with the handler's sender and the exception it raised.
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// The application object. Initialize makes Qt's application object from the program's
// arguments (a program's main does not make one of its own); a test that makes its own
// QApplication may use forms and the guard without calling Initialize or Run.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Makes the QApplication (unless one exists) and installs the font substitutes. `argc`
  // and `argv` must outlive the application, as Qt requires. From here on a fatal message
  // of Qt's ends the program with status 1 once Qt has written it.
  void Initialize(int& argc, char** argv);

  // Accepted for the program's shape: on Linux a main window owns its taskbar entry
  // whatever this says, as there is no hidden application window to own it instead.
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void SetMainFormOnTaskBar(bool onTaskBar) { mainFormOnTaskBar_ = onTaskBar; }

  // The title of error boxes; by default the program's file name.
  QString Title() const;
  void SetTitle(const QString& title) { title_ = title; }

  // Makes a form of class `T` (whose constructor reads its resource and runs OnCreate),
  // keeps it until Run ends, and points `reference` at it once it is made. The first form
  // made becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    AdoptForm(std::move(form));
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs Qt's event loop until the main form is closed. Then the
  // forms and the QApplication that Initialize made are destroyed, since Qt needs its
  // application object gone before the program's main returns.
  void Run();

  // What the guard does with an exception that left a handler: OnException when assigned,
  // otherwise ShowException.
  void HandleException(TObject* sender, const std::exception& exception);
  // The standard error box: stop icon, OK button, Title() as title, the message with a full
  // stop added by the rule of error_box.h. Returns when the box is closed.
  void ShowException(const std::exception& exception);

  // When assigned, replaces the error box for every exception the guard catches (the seam
  // tests use).
  TExceptionEvent OnException;

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  std::unique_ptr<QApplication> qtApplication_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool mainFormOnTaskBar_ = false;
  QString title_;
};

// The program's one application object.
extern TApplication* const Application;

}  // namespace vcl
