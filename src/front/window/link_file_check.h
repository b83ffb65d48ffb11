// The check of the link file before a run, made off the GUI thread as soon as a file is named:
// read once, through the batch's own reader, and its lines kept for the run, which then does not
// read the file again; what refuses it and what is to be said of its lines, in the batch's words.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include "batch/link_lines.h"
#include "platform/platform.h"

namespace vantorel::front {

class link_file_check : public QObject {
  Q_OBJECT

 public:
  // What a check found of one path.
  struct found {
    QString path;                     // as the field named it
    std::optional<link_lines> lines;  // the file's lines; nothing for a pipe or a refused file
    QString refusal;                  // why it cannot be a link file; empty when it can
    QString warning;                  // what to say of its lines before a run; empty: nothing
    std::optional<platform::file_version> version;  // of the file when it was read
  };

  explicit link_file_check(QObject* parent = nullptr);
  // Waits for a check still under way.
  ~link_file_check() override;
  link_file_check(const link_file_check&) = delete;
  link_file_check& operator=(const link_file_check&) = delete;

  // Checks `path`, unless what was found of it still stands; a check of another path under way
  // is given up. Only a regular file is checked so: what refuses any other path, the form finds
  // out at once, and a pipe would be used up by reading it.
  void check(const QString& path);
  // Whether a check is under way.
  bool busy() const { return busy_; }
  // What the last check found, when it is of `path` and the file has not changed since; a pipe
  // is never read beforehand, so what is found of one always stands.
  const found* standing_for(const QString& path) const;

 signals:
  // A check of `path` began.
  void started(const QString& path);
  // A check ended; standing_for(path) has what it found.
  void finished(const QString& path);

 private:
  void take(std::shared_ptr<found> result, unsigned generation);
  void join();

  std::thread worker_;
  std::atomic<unsigned> generation_{0};  // a check's result counts only if still the latest
  bool busy_ = false;
  QString busy_path_;  // the path being checked
  std::optional<found> last_;
};

}  // namespace vantorel::front
