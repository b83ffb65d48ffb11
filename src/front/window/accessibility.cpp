/*
 * Gives screen readers what Qt's own accessibility layer leaves out for this window. One factory,
 * installed once by whichever of make_field, make_group or the announcer's constructor runs first,
 * hands out accessible interfaces by class name and by a marker property those functions set: a
 * field interface for marked line edits, a notification for the announcer, and a named section for
 * marked plain widgets. The announcer keeps the text it last said and sends accessibility events
 * so that each platform's bridge speaks it. Button names drop their mnemonic marks through
 * without_mnemonic.
 */
#include "front/window/accessibility.h"

#include <mutex>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueChangeEvent>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QRegularExpression>

namespace vantorel::front {
namespace {

// Marks the widgets that are groups, and the form's fields, for the factory.
constexpr char GROUP_PROPERTY[] = "vantorel_group";
constexpr char FIELD_PROPERTY[] = "vantorel_field";

// The announcer as screen readers see it: a notification named by what it last said, whose
// value is that text too (UI Automation reads a text value change as a notification).
class announcer_accessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit announcer_accessible(announcer* widget)
      : QAccessibleWidget(widget, QAccessible::Notification) {}

  QString text(QAccessible::Text t) const override {
    // The name is the announcer's last text, so the events that say() sends carry whatever was
    // said most recently.
    if (t == QAccessible::Name) return static_cast<const announcer*>(widget())->said();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Offering the value interface is what lets a value-change event on this object be read as a
    // change of its text.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return text(QAccessible::Name); }
  // A screen reader cannot set what the announcer says; the value is read-only and has no range.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return {}; }
  QVariant minimumValue() const override { return {}; }
  QVariant minimumStepSize() const override { return {}; }
};

// A field of the form as screen readers see it: Qt's own line edit, but for the runs of text
// attributes, which Qt 6.4 gives as one empty run at each character: Orca reads a line from
// them and leaves its last character out ("我的转" for "我的转存"). Here the whole text is one
// run, with no attributes.
class field_accessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
 public:
  explicit field_accessible(QLineEdit* field)
      : QAccessibleWidget(field, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Value) return QAccessibleWidget::text(t);
    // A field that hides its text gives one '*' per character, so its length is told but none of
    // its content.
    if (secret()) return QString(edit()->text().size(), u'*');
    return edit()->text();
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) {
      QAccessibleWidget::setText(t, text);
      return;
    }
    edit()->setText(text);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Editable and read-only are both taken from the line edit, so a read-only field is never
    // reported as editable.
    state.editable = !edit()->isReadOnly();
    state.readOnly = edit()->isReadOnly();
    state.passwordEdit = secret();
    state.selectableText = true;
    return state;
  }

  // Selection and caret.
  void selection(int selection_index, int* start_offset, int* end_offset) const override {
    *start_offset = *end_offset = 0;
    // A line edit has at most one selection, so any index other than 0, or a field with nothing
    // selected, gives the empty range 0 to 0.
    if (selection_index != 0 || !edit()->hasSelectedText()) return;
    *start_offset = edit()->selectionStart();
    *end_offset = *start_offset + static_cast<int>(edit()->selectedText().size());
  }
  int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start_offset, int end_offset) override {
    setSelection(0, start_offset, end_offset);
  }
  void removeSelection(int selection_index) override {
    if (selection_index == 0) edit()->deselect();
  }
  void setSelection(int selection_index, int start_offset, int end_offset) override {
    // Qt's setSelection takes a start and a length, so the end offset is turned into a length
    // here.
    if (selection_index == 0) edit()->setSelection(start_offset, end_offset - start_offset);
  }
  int cursorPosition() const override { return edit()->cursorPosition(); }
  void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

  // The text as shown (a secret's as its mask), and nothing of it by boundaries for a secret.
  QString text(int start_offset, int end_offset) const override {
    if (start_offset > end_offset) return {};
    // Reads the text as displayed, so a secret field gives its mask and never its content; a
    // reversed range gives nothing.
    return edit()->displayText().mid(start_offset, end_offset - start_offset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                           int* end_offset) const override {
    // A secret field gives no word or line of its text: the range is -1 to -1 and the text is
    // empty.
    if (secret()) return nothing(start_offset, end_offset);
    return QAccessibleTextInterface::textBeforeOffset(caret_for(offset), boundary, start_offset,
                                                      end_offset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                          int* end_offset) const override {
    if (secret()) return nothing(start_offset, end_offset);
    return QAccessibleTextInterface::textAfterOffset(caret_for(offset), boundary, start_offset,
                                                     end_offset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start_offset,
                       int* end_offset) const override {
    if (secret()) return nothing(start_offset, end_offset);
    return QAccessibleTextInterface::textAtOffset(caret_for(offset), boundary, start_offset,
                                                  end_offset);
  }
  int characterCount() const override { return static_cast<int>(edit()->displayText().size()); }
  QString attributes(int, int* start_offset, int* end_offset) const override {
    *start_offset = 0;
    *end_offset = characterCount();
    return {};
  }

  // Where a character is, in screen coordinates, from the caret's place as the field tells it.
  QRect characterRect(int offset) const override {
    QLineEdit* field = edit();
    const int at = field->cursorPosition();
    // The caret is moved to the character only for the query, and then put back at once, so the
    // field's caret is left where it was.
    field->setCursorPosition(offset);
    QRect box = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    field->setCursorPosition(at);
    const QString shown = field->displayText();
    // The width is the advance of the displayed character, which for a secret field is its mask
    // character; past the last character the box has no width.
    box.setWidth(offset < shown.size() ? field->fontMetrics().horizontalAdvance(shown.at(offset))
                                       : 0);
    return QRect(field->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start_index, int) override { edit()->setCursorPosition(start_index); }

  // Editing, as typing would.
  void deleteText(int start_offset, int end_offset) override {
    replaceText(start_offset, end_offset, {});
  }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start_offset, int end_offset, const QString& text) override {
    QString value = edit()->text();
    // Edits go through the whole text and setText, so they reach the field the way any other
    // change of its text would.
    value.replace(start_offset, end_offset - start_offset, text);
    edit()->setText(value);
  }

 private:
  QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
  bool secret() const { return edit()->echoMode() != QLineEdit::Normal; }
  // An offset of -2 is taken as the caret's position; any other offset is passed on unchanged.
  int caret_for(int offset) const { return offset == -2 ? edit()->cursorPosition() : offset; }
  static QString nothing(int* start_offset, int* end_offset) {
    *start_offset = *end_offset = -1;
    return {};
  }
};

QAccessibleInterface* window_accessible(const QString& class_name, QObject* object) {
  // Only an object whose class name is exactly QLineEdit and that make_field has marked gets the
  // whole-text field.
  if (class_name == QLatin1String("QLineEdit") && object->property(FIELD_PROPERTY).toBool()) {
    return new field_accessible(static_cast<QLineEdit*>(object));
  }
  // The name includes the namespace, as the meta-object reports it for this Q_OBJECT class.
  if (class_name == QLatin1String("vantorel::front::announcer")) {
    return new announcer_accessible(static_cast<announcer*>(object));
  }
  if (class_name == QLatin1String("QWidget") && object->property(GROUP_PROPERTY).toBool()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Section);
  }
  // Returning null leaves every other object to the factories installed before this one and to
  // Qt's own interfaces.
  return nullptr;
}

void install_factory_once() {
  static std::once_flag once;
  // call_once installs the factory a single time, however many fields, groups or announcers ask
  // for it and from whatever thread.
  std::call_once(once, [] { QAccessible::installFactory(window_accessible); });
}

}  // namespace

QString without_mnemonic(QString text) {
  // A bracketed mark such as (&S) is removed whole, and an & followed by any character other than
  // & is removed on its own, so "&Open" becomes "Open".
  static const QRegularExpression mark(QStringLiteral("\\(&[^)]\\)|&(?=[^&])"));
  text.remove(mark);
  // Only one trailing ellipsis character is dropped.
  if (text.endsWith(u'…')) text.chop(1);
  return text;
}

void set_button_text(QAbstractButton* button, const QString& text) {
  button->setText(text);
  // The visible text keeps its mark so the shortcut still works; only the spoken name loses it.
  button->setAccessibleName(without_mnemonic(text));
}

void make_field(QLineEdit* field) {
  install_factory_once();
  field->setProperty(FIELD_PROPERTY, true);
}

void make_group(QWidget* section, const QString& title) {
  install_factory_once();
  section->setProperty(GROUP_PROPERTY, true);
  section->setAccessibleName(title);
}

announcer::announcer(QWidget* parent) : QWidget(parent) {
  install_factory_once();
  setObjectName(QStringLiteral("announcer"));
  // Kept hidden: the text is shown elsewhere on screen, and the announcer is there only for its
  // accessible events.
  hide();
}

void announcer::say(const QString& text) {
  // said_ is set and all the events are sent even when the text has not changed, which is how a
  // repeated passage gets spoken again.
  said_ = text;
  // The name change goes out first, so the new text is already the name when either of the events
  // below is read.
  QAccessibleEvent named(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
  QAccessibleValueChangeEvent told(this, text);
  QAccessible::updateAccessibility(&told);
  // spoken is emitted after every accessibility event has been sent.
  emit spoken(text);
}

}  // namespace vantorel::front
