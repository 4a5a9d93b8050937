// The body of a request as the server reads it: a string that grows with the bytes that
// actually arrive, never reserved in full from what Content-Length announces (a head that
// announces 16 MiB and sends one byte costs one byte), and whose allocation failures come
// back as an error code instead of an exception, so the connection can answer them.
#pragma once

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace portico::http::server_detail {

struct request_body {
  using value_type = std::string;

  // The machine's memory in bytes (the largest value when the system does not say).
  static std::uint64_t physical_memory() {
    static const std::uint64_t bytes = [] {
      const long pages = sysconf(_SC_PHYS_PAGES);
      const long page = sysconf(_SC_PAGESIZE);
      return pages > 0 && page > 0
                 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                 : UINT64_MAX;
    }();
    return bytes;
  }

  // What is reserved at most from an announced length: a small body arrives in one
  // allocation, a large one grows as it comes.
  static constexpr std::size_t initial_reserve = std::size_t{4} * 1024;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      ec = {};
      if (!length) return;
      // A length that could never be held (beyond the machine's memory) is refused at
      // once: the server answers 413 instead of waiting for bytes it could not keep.
      if (*length > body_.max_size() || *length > physical_memory()) {
        ec = boost::beast::http::error::body_limit;
        return;
      }
      try {
        body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, initial_reserve)));
      } catch (const std::bad_alloc&) {
        ec = make_error_code(boost::system::errc::not_enough_memory);
      }
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      std::size_t taken = 0;
      try {
        for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
          body_.append(static_cast<const char*>(buffer.data()), buffer.size());
          taken += buffer.size();
        }
      } catch (const std::bad_alloc&) {
        ec = make_error_code(boost::system::errc::not_enough_memory);
      } catch (const std::length_error&) {
        ec = boost::beast::http::error::body_limit;
      }
      return taken;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace portico::http::server_detail
