// Pairs of file names and whether Windows takes them for one name: the
// simulated PC's table is checked against them, and so is Windows' own (Wine).
#pragma once

namespace uxa::test {

struct NamePair {
    const char* a;
    const char* b;
    bool one_name;
};

inline constexpr NamePair kNamePairs[] = {
    {"notes.txt", "NOTES.TXT", true},
    {"\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89.txt", true},               // été, ÉTÉ
    {"\xc5\x93uvre", "\xc5\x92UVRE", true},                                 // œuvre, ŒUVRE
    {"\xd0\xb4\xd0\xbe\xd0\xbc", "\xd0\x94\xd0\x9e\xd0\x9c", true},         // дом, ДОМ
    {"\xcf\x83", "\xce\xa3", true},                                       // σ, Σ
    {"\xcf\x82", "\xce\xa3", false},                                      // final ς is not Σ's own lower case
    {"\xc4\xb1", "I", false},                                              // dotless ı
    {"\xc2\xb5", "\xce\x9c", false},                                       // micro sign µ, Greek Μ
    {"\xc7\x86", "\xc7\x84", true},                                       // ǆ, Ǆ
    {"\xe1\xbe\x80", "\xe1\xbe\x88", true},                               // ᾀ, ᾈ: simple, not full
    {"\xef\xbd\x81", "\xef\xbc\xa1", true},                                 // fullwidth a, A
    {"stra\xc3\x9f" "e", "STRASSE", false},                                 // straße: no full folding
    {"stra\xc3\x9f" "e", "STRA\xc3\x9f" "E", true},                         // ß stays ß
    {"\xef\xac\x80", "FF", false},                                          // the ligature ﬀ
    {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},                        // Deseret 𐐨, 𐐀: outside the BMP
    {"e\xcc\x81", "\xc3\xa9", false},                                       // e + accent, é: never normalized
};

}  // namespace uxa::test
