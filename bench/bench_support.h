// What the benchmark programs share: the request line a device would send with a
// parameter list, and a pool of fresh copies of one parameter list for the timed loops.
#pragma once

#include "protocol/name_value_list.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace portico::bench {

// Method + " /portico?" + the list's lines joined by "&" + " HTTP/1.1", blanks written
// as "%20": the request line as it arrives, which LoadParams receives as its URI.
inline Text RequestLine(std::u16string_view Method, const TNameValueList& Query) {
  Text Line(Method);
  Line += u" /portico";
  for (std::size_t i = 0; i < Query.Count(); ++i) {
    Line += i == 0 ? u'?' : u'&';
    for (char16_t C : Query[i]) {
      if (C == u' ')
        Line += u"%20";
      else
        Line += C;
    }
  }
  Line += u" HTTP/1.1";
  return Line;
}

// A list indexes its names on the first lookup and keeps that index, so a list reused
// across iterations would skip work that every real request pays. The pool hands out
// untouched copies and refills itself, outside the timed region, when they run out.
class TRequestPool {
 public:
  // Batch is how many copies are made per refill; with small lists a large batch keeps
  // the cost of pausing the timer negligible.
  TRequestPool(TNameValueList Pristine, std::size_t Batch)
      : FPristine(std::move(Pristine)), FBatch(Batch) {}

  // A list that no lookup has touched yet. Pauses the state's timer while refilling.
  const TNameValueList& Next(benchmark::State& State) {
    if (FNext == FCopies.size()) {
      State.PauseTiming();
      Refill();
      State.ResumeTiming();
    }
    return FCopies[FNext++];
  }

  void Refill() {
    FCopies.assign(FBatch, FPristine);
    FNext = 0;
  }

 private:
  TNameValueList FPristine;
  std::size_t FBatch;
  std::vector<TNameValueList> FCopies;
  std::size_t FNext = 0;
};

}  // namespace portico::bench
