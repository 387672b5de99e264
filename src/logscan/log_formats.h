// The class of each row of run::kLogFormats, in its order: the one place that binds a
// LOG_FORMAT value to the format that reads its log (log_format.h says what a class gives).
// The scans, the origin query and the shape of a log take their format from here.
#pragma once

#include <cstddef>
#include <utility>

#include "logscan/binkd_log.h"
#include "logscan/frontdoor_log.h"
#include "logscan/log_format.h"
#include "run/log_formats.h"

namespace kestrane::logscan {

template <LogFormat... Formats>
struct FormatList {
  static constexpr std::size_t kCount = sizeof...(Formats);
};

using LogFormatClasses = FormatList<FrontDoorLog, BinkdLog>;

namespace log_formats_detail {

template <class... Formats>
constexpr bool InRowOrder(FormatList<Formats...> /*classes*/) {
  std::size_t row = 0;
  return sizeof...(Formats) == run::kLogFormatCount &&
         ((Formats::kFormat == run::kLogFormats[row++].Format) && ...);
}

template <class Visit, class First, class... Rest>
decltype(auto) VisitOf(run::LogFormat format, Visit& visit,
                       FormatList<First, Rest...> /*classes*/) {
  if constexpr (sizeof...(Rest) == 0) {
    return visit.template operator()<First>();
  } else {
    if (format == First::kFormat) {
      return visit.template operator()<First>();
    }
    return VisitOf(format, visit, FormatList<Rest...>{});
  }
}

}  // namespace log_formats_detail

static_assert(log_formats_detail::InRowOrder(LogFormatClasses{}),
              "every row of run::kLogFormats has its class, in the rows' order");

// visit.template operator()<Format>() for the class of `format`, and what it returns; an
// unknown format's is the first row's (the run stops before it reads a log by one, but a
// caller that reads one all the same reads it as a configuration without LOG_FORMAT would).
template <class Visit>
decltype(auto) VisitLogFormat(run::LogFormat format, Visit&& visit) {
  return log_formats_detail::VisitOf(run::RowOrFirst(format).Format, visit, LogFormatClasses{});
}

}  // namespace kestrane::logscan
