#include "app/classlib/forms.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <algorithm>

#include "app/classlib/component_classes.h"
#include "app/classlib/controls.h"
#include "app/classlib/event_guard.h"
#include "app/classlib/fonts.h"
#include "app/classlib/form_resource.h"

namespace vcl {

namespace {

// The system colours a resource may name, as roles of the style's palette.
QColor SystemColor(const TResourceProperty& property) {
  static const std::map<QString, QPalette::ColorRole> kRoles = {
      {QStringLiteral("clBtnFace"), QPalette::Button},
      {QStringLiteral("clWindow"), QPalette::Base},
      {QStringLiteral("clWindowText"), QPalette::WindowText},
  };
  const QString name = property.AsIdentifier();
  const auto found = kRoles.find(name);
  if (found == kRoles.end()) property.Fail(QStringLiteral("unknown colour %1").arg(name));
  return QApplication::palette().color(found->second);
}

Qt::WindowFlags BorderIconFlags(const TResourceProperty& property) {
  static const std::map<QString, Qt::WindowFlags> kIcons = {
      {QStringLiteral("biSystemMenu"), Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint},
      {QStringLiteral("biMinimize"), Qt::WindowMinimizeButtonHint},
      {QStringLiteral("biMaximize"), Qt::WindowMaximizeButtonHint},
      {QStringLiteral("biHelp"), Qt::WindowContextHelpButtonHint},
  };
  // Customised hints leave out every button not asked for; the frame stays sizable, since
  // that is the border style's business, not the icons'.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  for (const QString& icon : property.AsSet()) {
    const auto found = kIcons.find(icon);
    if (found == kIcons.end()) property.Fail(QStringLiteral("unknown border icon %1").arg(icon));
    flags |= found->second;
  }
  return flags;
}

TPosition PositionNamed(const TResourceProperty& property) {
  static const std::map<QString, TPosition> kPositions = {
      {QStringLiteral("poDesigned"), TPosition::poDesigned},
      {QStringLiteral("poScreenCenter"), TPosition::poScreenCenter},
      {QStringLiteral("poMainFormCenter"), TPosition::poMainFormCenter},
      {QStringLiteral("poDesktopCenter"), TPosition::poDesktopCenter},
  };
  const QString name = property.AsIdentifier();
  const auto found = kPositions.find(name);
  if (found == kPositions.end()) property.Fail(QStringLiteral("unknown position %1").arg(name));
  return found->second;
}

}  // namespace

TForm::TForm() : handlers_(std::make_unique<THandlerTable>()) {}

TForm::~TForm() = default;

void TForm::BindHandler(const QString& name, TNotifyEvent handler) {
  handlers_->Add(name, std::move(handler));
}

void TForm::ReadForm(const QString& resourceName) {
  QFile file(resourceName);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EReadError(QStringLiteral("form resource %1 cannot be read: %2")
                         .arg(resourceName, file.errorString())
                         .toStdString());
  }
  ReadFormText(QString::fromUtf8(file.readAll()), resourceName);
}

void TForm::ReadFormText(const QString& text, const QString& source) {
  InstallFontSubstitutes();
  const TResourceObject root = ParseFormResource(text, source);
  setObjectName(root.Name);
  for (const TResourceProperty& property : root.Properties) ReadFormProperty(property);
  CreateComponents(root, this, source);
  for (const auto& [name, bind] : componentBinders_) {
    if (components_.count(name) == 0) {
      FailAtLine(source, root.Line, QStringLiteral("the resource has no component %1").arg(name));
    }
  }
  OrderTabs();
  // The whole form exists now, so OnCreate may use any of it.
  RaiseEvent(OnCreate, this);
}

void TForm::CreateComponents(const TResourceObject& parentObject, QWidget* parent,
                             const QString& source) {
  for (const TResourceObject& object : parentObject.Children) {
    if (components_.count(object.Name) != 0 || object.Name == objectName()) {
      FailAtLine(source, object.Line,
                 QStringLiteral("a second component named %1").arg(object.Name));
    }
    TControl* control = CreateComponent(object.ClassName, parent);
    if (control == nullptr) {
      FailAtLine(source, object.Line, QStringLiteral("unknown class %1").arg(object.ClassName));
    }
    control->setObjectName(object.Name);
    components_[object.Name] = control;
    creationOrder_.push_back(control);
    // The field is set before the properties are read, so a handler raised while they are
    // applied finds it.
    const auto binder = componentBinders_.find(object.Name);
    if (binder != componentBinders_.end() && !binder->second(control)) {
      FailAtLine(source, object.Line,
                 QStringLiteral("%1 is a %2, not the class of the form's field")
                     .arg(object.Name, object.ClassName));
    }
    for (const TResourceProperty& property : object.Properties) {
      if (!control->ReadProperty(property, *handlers_)) {
        property.Fail(QStringLiteral("%1 has no property %2").arg(object.ClassName, property.Name));
      }
    }
    CreateComponents(object, control, source);
  }
}

void TForm::ReadFormProperty(const TResourceProperty& property) {
  const QString& name = property.Name;
  if (name.startsWith(u"Font.")) {
    ReadFontProperty(property);
  } else if (name == u"Left") {
    SetLeft(property.AsInteger());
  } else if (name == u"Top") {
    SetTop(property.AsInteger());
  } else if (name == u"ClientWidth") {
    SetClientWidth(property.AsInteger());
  } else if (name == u"ClientHeight") {
    SetClientHeight(property.AsInteger());
  } else if (name == u"Caption") {
    SetCaption(property.AsString());
  } else if (name == u"BorderIcons") {
    setWindowFlags(BorderIconFlags(property));
  } else if (name == u"Color") {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SystemColor(property));
    setPalette(palette);
    setAutoFillBackground(true);
  } else if (name == u"Position") {
    SetPosition(PositionNamed(property));
  } else if (name == u"OnCreate") {
    OnCreate = handlers_->Find(property);
  } else if (name == u"OldCreateOrder" || name == u"Scaled") {
    // OnCreate always runs once the whole form is built, and nothing is rescaled: Qt lays
    // out in the screen's own pixels.
    (void)property.AsBoolean();
  } else if (name == u"PixelsPerInch" || name == u"TextHeight") {
    (void)property.AsInteger();  // design-time metrics, only needed for rescaling
  } else {
    property.Fail(QStringLiteral("the form has no property %1").arg(name));
  }
}

void TForm::ReadFontProperty(const TResourceProperty& property) {
  const QString& name = property.Name;
  QFont font = this->font();
  if (name == u"Font.Name") {
    font.setFamily(property.AsString());
  } else if (name == u"Font.Height") {
    // A negative height is the character height in pixels, which is what Qt's pixel size
    // means; a positive one counts the leading too, and is the nearest size Qt can take.
    const int height = std::abs(property.AsInteger());
    if (height > 0) font.setPixelSize(height);
  } else if (name == u"Font.Style") {
    const QStringList styles = property.AsSet();
    for (const QString& style : styles) {
      if (style != u"fsBold" && style != u"fsItalic" && style != u"fsUnderline" &&
          style != u"fsStrikeOut") {
        property.Fail(QStringLiteral("unknown font style %1").arg(style));
      }
    }
    font.setBold(styles.contains(u"fsBold"));
    font.setItalic(styles.contains(u"fsItalic"));
    font.setUnderline(styles.contains(u"fsUnderline"));
    font.setStrikeOut(styles.contains(u"fsStrikeOut"));
  } else if (name == u"Font.Color") {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, SystemColor(property));
    setPalette(palette);
  } else if (name == u"Font.Charset") {
    // Qt's text is Unicode throughout: no character set to pick.
    (void)property.AsIdentifier();
  } else {
    property.Fail(QStringLiteral("the form has no property %1").arg(name));
  }
  setFont(font);
}

void TForm::OrderTabs() {
  // One chain for the whole form, by TabOrder; controls without one follow in creation order.
  std::vector<TControl*> chain;
  std::copy_if(creationOrder_.begin(), creationOrder_.end(), std::back_inserter(chain),
               [](const TControl* control) { return control->TabStop(); });
  std::stable_sort(chain.begin(), chain.end(), [](const TControl* a, const TControl* b) {
    const auto key = [](const TControl* control) {
      return control->TabOrder() < 0 ? std::numeric_limits<int>::max() : control->TabOrder();
    };
    return key(a) < key(b);
  });
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::setVisible(bool visible) {
  if (visible && !isVisible() && position_ != TPosition::poDesigned) {
    // Qt has no placement policy of this kind: the frame's centre goes to the centre of
    // the screen's free area. The platform window is made first, so that the frame is
    // counted as far as the platform knows it before the window is mapped.
    create();
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::setVisible(visible);
}

}  // namespace vcl
