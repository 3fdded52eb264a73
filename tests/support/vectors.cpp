/*
 * Turns a tab-separated table of test vectors into rows, stopping with an exception at the first
 * malformed one, and prints doubles exactly. Each data line is split into seven fields, and the
 * numeric ones go through one strict parser.
 */
#include "support/vectors.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zembra::testing {

namespace {

double ParseDouble(const std::string& text, int line) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The first test catches text with no number, such as an empty field; the second catches
  // leftovers, as in "1.5x", where strtod stops at the x.
  if (end == text.c_str() || *end != '\0') {
    throw std::runtime_error("exports.tsv line " + std::to_string(line) + ": not a number: '" +
                             text + "'");
  }
  return value;
}

}  // namespace

std::vector<VectorRow> ReadVectors(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<VectorRow> rows;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    // Counted before the skip, so blank and comment lines keep the numbers true to the file.
    ++line;
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    if (fields.size() != 7) {
      throw std::runtime_error(path + " line " + std::to_string(line) + ": expected 7 fields");
    }
    VectorRow row;
    row.export_name = fields[0];
    row.x = ParseDouble(fields[1], line);
    row.y = ParseDouble(fields[2], line);
    row.z = ParseDouble(fields[3], line);
    row.parameters[0] = ParseDouble(fields[4], line);
    row.parameters[1] = ParseDouble(fields[5], line);
    row.expected_nan = fields[6] == "nan";
    // A NaN equals nothing, itself included, so the flag carries it and 0.0 only fills the field.
    row.expected = row.expected_nan ? 0.0 : ParseDouble(fields[6], line);
    row.line = line;
    rows.push_back(row);
  }
  return rows;
}

std::vector<VectorRow> ReadShippedVectors() {
  return ReadVectors(ZEMBRA_TEST_DATA_DIR "/exports.tsv");
}

std::string Hex(double value) {
  char buffer[64];
  // Hexadecimal floating point shows every bit of the value, with no decimal rounding: 0.5 prints
  // as 0x1p-1 in glibc.
  std::snprintf(buffer, sizeof buffer, "%a", value);
  return buffer;
}

}  // namespace zembra::testing
