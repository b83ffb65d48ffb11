// The input form: a section for each input of the declaration, in its order, with the checks
// beside the fields, the link file's chooser and drops, and pastes that lose their line ends.
// It hands its values over when they are submitted and fit; the window runs them.
#pragma once

#include <array>
#include <string_view>

#include <QWidget>

#include "front/inputs.h"

class QDropEvent;
class QLabel;
class QLineEdit;
class QMimeData;

namespace vantorel::front {

class input_form : public QWidget {
  Q_OBJECT

 public:
  explicit input_form(QWidget* parent = nullptr);

  // The field of an input, by its name.
  QLineEdit* field(std::string_view input_name) const;
  // The field of the first input, where the focus goes when nothing else has it.
  QLineEdit* first_field() const;
  // Whether the values can be changed, a link file chosen or dropped and the form submitted; not
  // while a run of them is under way.
  void set_editable(bool editable);
  // The values as they stand, under their input names.
  values entered() const;
  // While the form is not editable: lets the value of one input be changed, with `words` beside
  // its field, and gives that field the focus with its text selected; an empty name closes it
  // again.
  void open_only(std::string_view input_name, const QString& words = {});
  // Shows why the value of an input is refused beside its field, and gives that field the focus.
  void refuse(std::string_view input_name, const QString& why);

  // A drag or drop of a link file anywhere on the window, taken as a copy, never as a move:
  // whether it is one.
  bool accept_link_file(QDropEvent* event);
  // A drop of a link file anywhere on the window fills the link file's field.
  void drop_link_file(QDropEvent* event);

 public slots:
  // Checks the values beside their fields: submitted when none is refused, else refused (the
  // focus then goes to the first refused field). Lines of the link file that will fail for how
  // they are written, or that name a share again, are warned of beside its field, once: the
  // next submit goes on with them.
  void submit();

 public:
  // The same check, of all but the link file when `link_file_too` is false (a run of lines in
  // hand does without it), each refusal shown beside its field: the refusals, empty when there
  // were none.
  QStringList refusals(bool link_file_too);

 signals:
  void submitted(const vantorel::front::values& entered);
  // Values were refused, for these reasons (each beside its field).
  void refused(const QString& why);
  // The link file's lines were warned of, in these words (beside its field).
  void warned(const QString& what);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct section {
    QLabel* name = nullptr;
    QLineEdit* field = nullptr;
    QWidget* control = nullptr;  // the field's button or check box, if it has one
    QLabel* message = nullptr;   // why the value is refused, or what was done to it
    QString help;                // the help text under the field, and its description
  };

  QWidget* make_section(const input_group& group, section& made);
  QLineEdit* link_file_field() const;
  section* section_of(std::string_view input_name);
  void choose_link_file();
  // The local file a drag carries, when the form can take it as the link file.
  QString dropped_link_file(const QMimeData* mime) const;
  void take_pasted_line_end(section& made, const QString& text);
  // Why the value of an input cannot make a run, for beside its field; empty when it can.
  QString refusal_of(const input& item, const QString& value) const;
  // What is to be said of the lines of the link file `path` before a run; empty: nothing.
  QString lines_warning(const QString& path) const;
  // Shows `text` on the message line under the field, in `color`, and makes it part of the
  // field's description; an empty text takes it away. `whole`: over as many lines as it takes,
  // rather than on the one line the field keeps for it.
  void set_message(section& made, const QString& text, const QColor& color, bool whole = false);

  std::array<section, INPUTS.size()> sections_{};
  bool editable_ = true;
  // The warning of the link file's lines last given; a submit with the same one goes on.
  QString warned_;
};

}  // namespace vantorel::front
