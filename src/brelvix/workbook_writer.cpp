// Writing the report's sheets as an .xlsx package.

#include "brelvix/error.h"
#include "brelvix/excel_exporter.h"
#include "brelvix/sheet_xml.h"
#include "brelvix/zip_output.h"
#include "core/text.h"
#include "xlsx/xml_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brelvix {

namespace {

// The result goes into element content in app_properties and into a quoted attribute in
// workbook_part, so it has to suit both places.
std::string escaped(std::string_view s)
{
    std::string out;
    xlsx::detail::append_escaped(out, s, true);
    return out;
}

// An XML declaration is valid only at the very start of a document, so each part built here begins
// with this text.
constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Serves as it stands for the `r` namespace in workbook_part, and with an ending such as
// "/worksheet" or "/styles" as the type of a relationship.
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A sheet name a spreadsheet accepts: 1 to 31 characters, none of []:*?/\,
// no apostrophe at either end, not the name of an earlier sheet in any
// letter case.
void check_sheet_names(const std::vector<std::string>& names)
{
    // Holds the lower-cased names accepted so far: after "Data", a sheet named "DATA" folds to the
    // same text and is refused.
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        const std::string folded = core::unicode_lower(name);
        // The test for an empty name has to come first: front() and back() below need at least one
        // byte.
        const bool valid = !name.empty() && char_count(name) <= 31 &&
                           name.find_first_of("[]:*?/\\") == std::string::npos &&
                           name.front() != '\'' && name.back() != '\'' &&
                           std::find(seen.begin(), seen.end(), folded) == seen.end();
        if (!valid)
            throw Error("Erreur lors de l'écriture du rapport : feuille \"" + name + "\" refusée.");
        seen.push_back(folded);
    }
}

// The two Default entries give a type by file extension, which is all the .rels parts need; a part
// with a more specific type has an Override naming its full path. A part added to write_package
// needs its type declared here too.
std::string content_types(size_t sheets)
{
    std::string x(kXmlHead);
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // Counts from 1 like the part names in write_package: two sheets give sheet1.xml and
    // sheet2.xml.
    for (size_t k = 1; k <= sheets; ++k)
        x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(k) +
             ".xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    return x + "</Types>";
}

// The entry point of the package: a reader starts here to find the workbook and the two property
// parts. Targets are relative to the package root, and the ids need to be distinct only within
// this part.
std::string package_relationships()
{
    return std::string(kXmlHead) +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelationships) +
           "/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           std::string(kRelationships) +
           "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
}

// The number of sheets appears twice, as the count beside the "Worksheets" heading and as the size
// of the title vector, and both must equal the number of titles the loop appends. The heading
// vector's size of 2 is one label and its count, whatever the number of sheets.
std::string app_properties(const std::vector<std::string>& names)
{
    std::string x(kXmlHead);
    x += "<Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity>"
         "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" "
         "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
         "<vt:variant><vt:i4>" +
         std::to_string(names.size()) +
         "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
         std::to_string(names.size()) + "\" baseType=\"lpstr\">";
    for (const std::string& name : names)
        x += "<vt:lpstr>" + escaped(name) + "</vt:lpstr>";
    return x + "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false"
               "</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false"
               "</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
}

// Carries no person's name and no time, so this part has the same bytes in every package.
std::string core_properties()
{
    return std::string(kXmlHead) +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
           "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator></dc:creator>"
           "<cp:lastModifiedBy></cp:lastModifiedBy></cp:coreProperties>";
}

std::string workbook_part(const std::vector<std::string>& names)
{
    std::string x(kXmlHead);
    x += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
         std::string(kRelationships) +
         "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
         "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
         "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    // The r:id is looked up in workbook_relationships, so both must number alike: names[0] gets
    // sheetId 1 and rId1, which leads to worksheets/sheet1.xml. The order of the elements is the
    // order of the tabs.
    for (size_t k = 0; k < names.size(); ++k)
        x += "<sheet name=\"" + escaped(names[k]) + "\" sheetId=\"" + std::to_string(k + 1) +
             "\" r:id=\"rId" + std::to_string(k + 1) + "\"/>";
    // fullCalcOnLoad asks the spreadsheet to recalculate the whole workbook when it opens it.
    return x + "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
}

// Targets are relative to the xl folder, where the workbook part lies, unlike those of
// package_relationships.
std::string workbook_relationships(size_t sheets)
{
    std::string x(kXmlHead);
    x += "<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t k = 1; k <= sheets; ++k)
        x += "<Relationship Id=\"rId" + std::to_string(k) + "\" Type=\"" +
             std::string(kRelationships) + "/worksheet\" Target=\"worksheets/sheet" +
             std::to_string(k) + ".xml\"/>";
    // The styles take the first id after the sheets, so that the sheets keep rId1 to rIdN: with
    // three sheets the styles are rId4.
    x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" +
         std::string(kRelationships) + "/styles\" Target=\"styles.xml\"/>";
    return x + "</Relationships>";
}

// The sheets to write and their names, checked: `empty` when there are none
// (a workbook holds at least one).
struct SheetsToWrite {
    // Borrowed pointers, into the workbook or to the caller's `empty` sheet: both must outlive
    // this list. sheets[k] and names[k] belong to the same sheet.
    std::vector<const Sheet*> sheets;
    std::vector<std::string> names;
};
SheetsToWrite sheets_to_write(const ReportWorkbook& workbook, const Sheet& empty)
{
    SheetsToWrite list;
    for (const auto& s : workbook.sheets())
        list.sheets.push_back(s.get());
    if (list.sheets.empty())
        list.sheets.push_back(&empty);
    // Runs after the stand-by sheet is added, so its name is listed and checked like the others.
    for (const Sheet* s : list.sheets)
        list.names.push_back(s->name());
    check_sheet_names(list.names);
    return list;
}

// Writes the package of the checked sheets through `fd`.
void write_package(const SheetsToWrite& list, int fd, const std::filesystem::path& file)
{
    const auto& [sheets, names] = list;
    ZipOutput zip(fd, file);
    zip.begin("[Content_Types].xml");
    zip.write(content_types(sheets.size()));
    zip.begin("_rels/.rels");
    zip.write(package_relationships());
    zip.begin("docProps/app.xml");
    zip.write(app_properties(names));
    zip.begin("docProps/core.xml");
    zip.write(core_properties());
    zip.begin("xl/workbook.xml");
    zip.write(workbook_part(names));
    zip.begin("xl/_rels/workbook.xml.rels");
    zip.write(workbook_relationships(sheets.size()));
    // One table serves all the sheets, since the format numbers in their cells refer to the single
    // styles part. write_sheet_xml adds formats as it meets them, which is why xl/styles.xml is
    // written only after the last sheet.
    StyleTable styles;
    for (size_t k = 0; k < sheets.size(); ++k) {
        // This path must match the one declared in content_types and the target in
        // workbook_relationships; the first sheet is the one shown as selected.
        zip.begin("xl/worksheets/sheet" + std::to_string(k + 1) + ".xml");
        write_sheet_xml(*sheets[k], k == 0, styles, zip);
    }
    zip.begin("xl/styles.xml");
    zip.write(styles.styles_xml());
    // Without this call the file would have no directory, and the ZipOutput destructor does not
    // write one.
    zip.finish();
}

} // namespace

// Leaves `fd` open on success and on failure alike. The names are checked before the first byte is
// written.
void write_workbook(const ReportWorkbook& workbook, int fd, const std::filesystem::path& file)
{
    // A named object rather than a temporary, because the list may keep a pointer to it until the
    // package is written.
    const Sheet empty("Sheet1");
    write_package(sheets_to_write(workbook, empty), fd, file);
}

void write_workbook(const ReportWorkbook& workbook, const std::filesystem::path& file)
{
    // Takes the error number by value, since building the message may change errno; it is put back
    // just before the throw for the caller to read.
    const auto fail = [&file](int err) {
        Error error("Erreur lors de l'écriture du rapport " + file.string() + " : " +
                    std::strerror(err));
        errno = err;
        throw error;
    };
    // Checked first: a name refused leaves no file behind.
    const Sheet empty("Sheet1");
    const SheetsToWrite list = sheets_to_write(workbook, empty);
    // O_TRUNC empties an existing file, as ZipOutput expects to start at offset 0 of an empty one.
    // O_NOFOLLOW makes the call fail when the last component of the path is a symbolic link.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(errno);
    try {
        write_package(list, fd, file);
    } catch (...) {
        // close() may overwrite errno, which tells the caller the cause of the failure, so it is
        // saved around the call. The incomplete file stays on disk.
        const int err = errno;
        ::close(fd);
        errno = err;
        throw;
    }
    // Some file systems report a failed write only at close, so the report counts as written only
    // once this succeeds.
    if (::close(fd) != 0)
        fail(errno);
}

} // namespace brelvix
