#include "front/window/accessibility.h"

#include <mutex>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueChangeEvent>
#include <QAccessibleWidget>
#include <QRegularExpression>

namespace vantorel::front {
namespace {

// Marks the widgets that are groups for the factory.
constexpr char GROUP_PROPERTY[] = "vantorel_group";

// The announcer as screen readers see it: a notification named by what it last said, whose
// value is that text too (UI Automation reads a text value change as a notification).
class announcer_accessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit announcer_accessible(announcer* widget)
      : QAccessibleWidget(widget, QAccessible::Notification) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<const announcer*>(widget())->said();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return text(QAccessible::Name); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return {}; }
  QVariant minimumValue() const override { return {}; }
  QVariant minimumStepSize() const override { return {}; }
};

QAccessibleInterface* window_accessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("vantorel::front::announcer")) {
    return new announcer_accessible(static_cast<announcer*>(object));
  }
  if (class_name == QLatin1String("QWidget") && object->property(GROUP_PROPERTY).toBool()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
  }
  return nullptr;
}

void install_factory_once() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(window_accessible); });
}

}  // namespace

QString without_mnemonic(QString text) {
  static const QRegularExpression mark(QStringLiteral("\\(&[^)]\\)|&(?=[^&])"));
  text.remove(mark);
  if (text.endsWith(u'…')) text.chop(1);
  return text;
}

void set_button_text(QAbstractButton* button, const QString& text) {
  button->setText(text);
  button->setAccessibleName(without_mnemonic(text));
}

void make_group(QWidget* section, const QString& title) {
  install_factory_once();
  section->setProperty(GROUP_PROPERTY, true);
  section->setAccessibleName(title);
}

announcer::announcer(QWidget* parent) : QWidget(parent) {
  install_factory_once();
  setObjectName(QStringLiteral("announcer"));
  hide();
}

void announcer::say(const QString& text) {
  said_ = text;
  QAccessibleEvent named(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  QAccessibleValueChangeEvent told(this, text);
  QAccessible::updateAccessibility(&told);
  emit spoken(text);
}

}  // namespace vantorel::front
