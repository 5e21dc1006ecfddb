// The lines of a MetaImage header, read the one way both MetaImage readers read them (the CT reader and
// the reader of the maps that accompany a region's grid): an entry is a line "key = value", the key being
// the trimmed text before the first "=" (blanks around "=" are optional, "ElementSpacing=2 2 2" is an
// entry), the value the trimmed text after it. A line may end in CR LF. Where a header's text ends (the
// "ElementDataFile" line, the start of local data) is each reader's own business.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brix {

//! The names MetaImage writers give one entry (the first is the name messages use).
inline const std::vector<std::string> kMhdOffsetNames = {"Offset", "Origin", "Position"};
inline const std::vector<std::string> kMhdMatrixNames = {"TransformMatrix", "Rotation", "Orientation"};
inline const std::vector<std::string> kMhdByteOrderNames = {"BinaryDataByteOrderMSB", "ElementByteOrderMSB"};

//! The entries of a MetaImage header the readers act on, each under all of its names ("ElementDataFile",
//! which ends a header, aside).
inline const std::vector<std::vector<std::string>> kMhdEntries = {
    {"ObjectType"}, {"NDims"}, {"DimSize"}, {"ElementSize"}, {"ElementSpacing"}, kMhdOffsetNames, kMhdMatrixNames,
    {"ElementType"}, {"ElementNumberOfChannels"}, {"BinaryData"}, kMhdByteOrderNames, {"CompressedData"}};

class MhdHeaderLines {
 public:
  //! The lines of text (split at "\n", a CR before it dropped). With ignoreCase, keys match ignoring
  //! letter case ("ndims" is "NDims").
  MhdHeaderLines(const std::string& text, bool ignoreCase);

  //! The number (from 1) of the first line that gives the key; 0 when none does.
  int lineOf(const std::string& key) const;

  //! The value of an entry that MetaImage writers give under any of several names (names[0] is the name
  //! messages use), with the name the header uses in *found; nothing when no line gives it. Every line that
  //! gives the entry, under any of its names, must give the same value (numbers compared as numbers, words
  //! ignoring case): otherwise *conflict says which two disagree, and nothing is returned. A value in
  //! quotes loses them.
  std::optional<std::string> entry(const std::vector<std::string>& names, std::string* found,
                                   std::string* conflict) const;

  //! The name under which the header gives an entry of several names (names[0] when none).
  std::string entryName(const std::vector<std::string>& names) const;

  //! Reads every entry of kMhdEntries the header gives into given (its first name -> its value). Returns ""
  //! or why the header cannot be read: an entry given twice (or under two of its names) with two values, an
  //! entry without a value, a line of an entry's key without "=".
  std::string readEntries(std::map<std::string, std::string>& given) const;

  //! A line whose first word is one of the keys but that holds no "=" (say "NDims 3"): its number from 1
  //! and its text; 0 when there is none. Such a line sets nothing, so the entry would silently take its
  //! default.
  int lineWithoutEquals(const std::vector<std::string>& keys, std::string* text) const;

 private:
  bool sameKey(const std::string& a, const std::string& b) const;
  std::vector<std::string> lines_;
  bool ignoreCase_;
};

//! Exactly n numbers separated by blanks or tabs (with commasAllowed also by commas, optionally inside
//! square brackets), each finite and within the float range. False when the text is not such a list.
bool readMhdNumberList(std::string text, size_t n, std::vector<double>& out, bool commasAllowed);

}  // namespace brix
