// The area-code files shipped beside the program, read by the rules of the
// area-code file format: comment and empty lines, "code area name" entries
// whose area may be "*" (the whole country), every line ending in a line
// feed; the first entry whose code and area begin a number wins. The table
// loader itself comes with the number forms of the application core; this
// checks the shipped data against the format and the lookup rule.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string code, area, name;
    int line;
};

std::vector<Entry> Load(const std::string &file, std::vector<std::string> *errors) {
    std::ifstream f(std::string(ONDEL_APP_DATA) + "/" + file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    std::vector<Entry> entries;
    if (text.empty()) {
        errors->push_back(file + " is missing or empty");
        return entries;
    }
    if (text.back() != '\n')
        errors->push_back(file + ": the last line has no line feed and would not be read");
    int number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2047)
            errors->push_back(file + ": line " + std::to_string(number) + " is too long");
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == ';')
            continue;
        Entry e;
        e.line = number;
        while (p < line.size() && isdigit((unsigned char)line[p]))
            e.code += line[p++];
        size_t q = line.find_first_not_of(" \t", p);
        std::string area;
        while (q != std::string::npos && q < line.size() && (isdigit((unsigned char)line[q]) || line[q] == '*'))
            area += line[q++];
        e.area = area.empty() || area[0] == '*' ? "" : area;
        size_t r = q == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", q);
        e.name = r == std::string::npos ? "" : line.substr(r);
        if (e.code.empty() || e.name.empty() || area.empty() || p == q || q == r)
            errors->push_back(file + ": line " + std::to_string(number) + " is no entry: " + line);
        else
            entries.push_back(e);
    }
    return entries;
}

// The first entry whose code followed by its area begins the digits.
const Entry *Find(const std::vector<Entry> &table, const std::string &canonical) {
    std::string digits = canonical.substr(1);
    for (const Entry &e : table)
        if (digits.compare(0, e.code.size() + e.area.size(), e.code + e.area) == 0)
            return &e;
    return nullptr;
}

class AreaCodeFile : public ::testing::TestWithParam<const char *> {};

TEST_P(AreaCodeFile, EveryLineIsAnEntryOrAComment) {
    std::vector<std::string> errors;
    std::vector<Entry> table = Load(GetParam(), &errors);
    for (const std::string &e : errors)
        ADD_FAILURE() << e;
    EXPECT_GT(table.size(), 50u);
}

TEST_P(AreaCodeFile, NoEntryIsHiddenByAnEarlierOne) {
    // The first match wins: an entry behind one whose code and area begin its
    // own would never be found (a country before its towns, say).
    std::vector<std::string> errors;
    std::vector<Entry> table = Load(GetParam(), &errors);
    for (size_t i = 0; i < table.size(); i++)
        for (size_t j = 0; j < i; j++) {
            std::string a = table[j].code + table[j].area, b = table[i].code + table[i].area;
            EXPECT_NE(b.compare(0, a.size(), a), 0)
                << "line " << table[i].line << " (" << table[i].name << ") is hidden by line " << table[j].line
                << " (" << table[j].name << ")";
        }
}

TEST_P(AreaCodeFile, NumbersFindTheirPlaces) {
    std::vector<std::string> errors;
    std::vector<Entry> table = Load(GetParam(), &errors);
    const Entry *berlin = Find(table, "+49301234");
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(berlin->code, "49");
    EXPECT_EQ(berlin->area, "30");
    EXPECT_EQ(berlin->name, "Berlin");
    // A number of another German area falls back to the country entry, which
    // has no area (so its display is left as it is).
    const Entry *germany = Find(table, "+4937911234");
    ASSERT_NE(germany, nullptr);
    EXPECT_EQ(germany->area, "");
    EXPECT_EQ(germany->code, "49");
    const Entry *us = Find(table, "+12125551234");
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(us->code, "1");
    EXPECT_EQ(Find(table, "+999123"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shipped, AreaCodeFile, ::testing::Values("areacodesenglish.dat", "areacodesgerman.dat"));

} // namespace
