// The input form: a section for each input of the declaration, in its order, with the checks
// beside the fields, the link file's chooser and drops, and pastes that lose their line ends.
// It hands its values over when they are submitted and fit; the window runs them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <QTimer>
#include <QWidget>

#include "batch/link_lines.h"
#include "front/inputs.h"
#include "front/window/link_file_check.h"

class QCheckBox;
class QDropEvent;
class QLabel;
class QLayout;
class QLineEdit;
class QMimeData;
class QPushButton;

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
  // Whether the option is chosen: every entry of a share's first level is saved (ALL_ENTRIES).
  bool all_entries() const;
  // While the form is not editable: lets the value of one input be changed, with `words` beside
  // its field, and gives that field the focus with its text selected; an empty name closes it
  // again.
  void open_only(std::string_view input_name, const QString& words = {});
  // Shows why the value of an input is refused beside its field, and gives that field the focus:
  // whether the focus moved there, so that screen readers hear the refusal with the field.
  bool refuse(std::string_view input_name, const QString& why);

  // A drag or drop of a link file anywhere on the window, taken as a copy, never as a move:
  // whether it is one.
  bool accept_link_file(QDropEvent* event);
  // A drop of a link file anywhere on the window fills the link file's field.
  void drop_link_file(QDropEvent* event);

 public slots:
  // Checks the values beside their fields: submitted when none is refused, else refused (the
  // focus then goes to the first refused field). The link file is checked off the GUI thread as
  // soon as it is named; a submit during the check is made once it is done. Lines of the link
  // file that will fail for how they are written, or that name a share again, are warned of
  // beside its field, with a button that goes on with them as they are.
  void submit();

 public:
  // Refusals, each shown beside its field.
  struct refusal_list {
    QStringList each;  // empty: none
    // What screen readers are yet to hear of them: all but the refusal of a field the focus
    // has just moved to, which they read with the field, as part of its description.
    QString unheard;
  };
  // The same check, of all but the link file when `link_file_too` is false (a run of lines in
  // hand does without it), each refusal shown beside its field.
  refusal_list refusals(bool link_file_too);
  // Whether the link file is being checked.
  bool checking() const { return check_.busy(); }
  // Whether the link file named has been checked and is unchanged since, or needs no check (a
  // pipe, nothing at that path).
  bool link_file_ready() const;

 signals:
  // The values, and the link file's lines as the check read them (nothing for a pipe, which the
  // run reads itself).
  void submitted(const vantorel::front::values& entered,
                 const std::optional<vantorel::link_lines>& lines);
  // A check of the link file began (true) or ended (false).
  void checking_changed(bool busy);
  // What a check of the link file found, said beside its field without a submit.
  void noted(const QString& what);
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
    QWidget* control = nullptr;    // the field's button or check box, if it has one
    QPushButton* go_on = nullptr;  // the link file's: goes on with the lines warned of
    QLabel* message = nullptr;     // why the value is refused, or what was done to it
    QString help;                  // the field's description: section title and help
    bool cookie = false;           // the field is the cookie's
  };

  QWidget* make_section(const input_group& group, section& made);
  QLineEdit* link_file_field() const;
  section* section_of(std::string_view input_name);
  void choose_link_file();
  // The local file a drag carries, when the form can take it as the link file.
  QString dropped_link_file(const QMimeData* mime) const;
  // Takes a drag or a drop of a link file on a field: whether it was one.
  bool take_drop(QEvent* event);
  void take_pasted_line_end(section& made, const QString& text);
  // Why the value of an input cannot make a run, for beside its field; empty when it can.
  QString refusal_of(const input& item, const QString& value) const;
  // What the check of the link file found: said beside its field.
  void link_file_checked(const QString& path);
  // Shows the warning of the link file's lines beside its field, with the button that goes on
  // with them: its words.
  QString show_lines_warning(const link_file_check::found& found);
  section& link_file_section();
  // Shows `text` on the message line under the field, in `color`, and makes it part of the
  // field's description; an empty text takes it away. `whole`: over as many lines as it takes,
  // rather than on the one line the field keeps for it.
  void set_message(section& made, const QString& text, const QColor& color, bool whole = false);

  // The option's check box at the end of the link file's section `box`, with its help under it;
  // off when the window opens, as nothing is kept from one start to the next.
  void make_all_entries_option(QWidget* box, QLayout* column);

  std::array<section, INPUTS.size()> sections_{};
  QCheckBox* all_entries_ = nullptr;  // the option, under the link file
  bool editable_ = true;
  link_file_check check_;
  QTimer check_soon_;            // a path typed is checked once the typing pauses
  bool submit_waiting_ = false;  // a submit waits for the check
  // The file whose warning the user went on from: the same file, unchanged, is not warned of
  // again.
  bool warning_taken_ = false;
  QString warning_taken_path_;
  std::optional<platform::file_version> warning_taken_version_;
};

}  // namespace vantorel::front
