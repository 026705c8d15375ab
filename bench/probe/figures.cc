/*
 * Keeps the probe's figures in one process-wide vector of name and JSON text pairs, ordered by
 * each name's first use. Every setter renders its value with the comms JSON writer and stores it
 * through ValueOf, which appends an unseen name and otherwise overwrites in place. PrintFigures
 * joins the pairs into one object.
 */
#include "probe/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "plugin/comms/json_writer.h"

namespace tarnwick::probe {
namespace {

// Each figure's name and value, the value as JSON text.
std::vector<std::pair<std::string, std::string>>& Figures() {
  static std::vector<std::pair<std::string, std::string>> figures;
  return figures;
}

std::string& ValueOf(const std::string& name) {
  auto& figures = Figures();
  auto it = std::find_if(figures.begin(), figures.end(),
                         [&](const auto& figure) { return figure.first == name; });
  // A new name starts with an empty value, which FigureItem takes as a list not yet begun.
  if (it == figures.end()) return figures.emplace_back(name, std::string()).second;
  return it->second;
}

}  // namespace

void Figure(const std::string& name, double value) {
  std::string json;
  // Rounding first turns 12.34567 into 12.346; a true result from AppendNumber stores null
  // instead.
  if (comms::AppendNumber(json, std::round(value * 1000) / 1000)) json = "null";
  ValueOf(name) = std::move(json);
}

void Figure(const std::string& name, long long value) {
  std::string json;
  comms::AppendInt(json, value);
  ValueOf(name) = std::move(json);
}

void Figure(const std::string& name, const std::string& value) {
  std::string json;
  comms::AppendString(json, value);
  ValueOf(name) = std::move(json);
}

void FigureItem(const std::string& name, const std::string& text) {
  std::string& list = ValueOf(name);
  if (list.empty()) {
    list = "[";
  } else {
    list.pop_back();  // the closing bracket
    list += ",";
  }
  comms::AppendString(list, text);
  list += "]";
}

void PrintFigures() {
  std::string out = "{";
  for (const auto& [name, value] : Figures()) {
    if (out.size() > 1) out += ",";
    out += "\n  ";
    comms::AppendString(out, name);
    out += ": ";
    out += value;
  }
  out += "\n}\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // With five values and p 50 the rank is ceil(2.5) = 3, the third smallest; p 0 clamps up to rank
  // 1.
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace tarnwick::probe
