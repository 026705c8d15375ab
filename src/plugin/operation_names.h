// OperationNames<P>(): which of the operation names that registration checks
// ("Collect", "Configure", "Export", "Period", "Start", "Stop", "Validate",
// "Watch") a plugin class offers, its own and inherited ones alike, in
// ascending byte order. Found at compile time from the class itself, so a
// plugin author never lists them.
//
// The test: a class derived from both P and a probe that declares the name
// has an ambiguous member of that name exactly when P declares one too.
// REQUIRES: P is a class that is not final.
#ifndef TARNWICK_PLUGIN_OPERATION_NAMES_H_
#define TARNWICK_PLUGIN_OPERATION_NAMES_H_

#include <string_view>
#include <vector>

namespace tarnwick::plugin {
namespace internal {

#define TARNWICK_OPERATION_PROBE(NAME)                        \
  struct Probe##NAME {                                        \
    void NAME();                                              \
  };                                                          \
  template <class P>                                          \
  struct Has##NAME {                                          \
    struct Both : P, Probe##NAME {};                          \
    static constexpr bool value = !requires { &Both::NAME; }; \
  };

TARNWICK_OPERATION_PROBE(Collect)
TARNWICK_OPERATION_PROBE(Configure)
TARNWICK_OPERATION_PROBE(Export)
TARNWICK_OPERATION_PROBE(Period)
TARNWICK_OPERATION_PROBE(Start)
TARNWICK_OPERATION_PROBE(Stop)
TARNWICK_OPERATION_PROBE(Validate)
TARNWICK_OPERATION_PROBE(Watch)

#undef TARNWICK_OPERATION_PROBE

}  // namespace internal

template <class P>
std::vector<std::string_view> OperationNames() {
  std::vector<std::string_view> names;  // kept in ascending byte order
  if constexpr (internal::HasCollect<P>::value) names.push_back("Collect");
  if constexpr (internal::HasConfigure<P>::value) names.push_back("Configure");
  if constexpr (internal::HasExport<P>::value) names.push_back("Export");
  if constexpr (internal::HasPeriod<P>::value) names.push_back("Period");
  if constexpr (internal::HasStart<P>::value) names.push_back("Start");
  if constexpr (internal::HasStop<P>::value) names.push_back("Stop");
  if constexpr (internal::HasValidate<P>::value) names.push_back("Validate");
  if constexpr (internal::HasWatch<P>::value) names.push_back("Watch");
  return names;
}

}  // namespace tarnwick::plugin

#endif  // TARNWICK_PLUGIN_OPERATION_NAMES_H_
