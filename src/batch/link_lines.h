// The lines of a link file, kept as its text read once, with every line end made a single LF,
// and the lines as views into it: a link file costs about its own size however many lines it
// has. Copies share the text. No Qt here.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

class link_lines {
 public:
  // No lines.
  link_lines() = default;
  // The lines of `text`, each ending with a single LF whatever its line end was (LF, CR LF or a
  // lone CR); a last line without a line end keeps none, and a text that ends with a line end
  // has no empty line after it.
  explicit link_lines(std::string text);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const { return rest_.substr(0, length()); }
    iterator& operator++() {
      rest_.remove_prefix(length());
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return rest_.data() == other.rest_.data(); }

   private:
    friend class link_lines;
    explicit iterator(std::string_view rest) : rest_(rest) {}
    std::size_t length() const {
      const std::size_t lf = rest_.find('\n');
      return lf == std::string_view::npos ? rest_.size() : lf + 1;
    }
    std::string_view rest_;
  };

  iterator begin() const { return iterator(view()); }
  iterator end() const { return iterator(view().substr(view().size())); }

  // The lines from the `first` one (1-based) on; none past the last.
  link_lines from(std::size_t first) const;
  // Each line as a string of its own.
  std::vector<std::string> to_vector() const;

 private:
  std::string_view view() const {
    return text_ ? std::string_view(*text_).substr(offset_) : std::string_view();
  }

  std::shared_ptr<const std::string> text_;
  std::size_t offset_ = 0;
  std::size_t count_ = 0;
};

}  // namespace vantorel
