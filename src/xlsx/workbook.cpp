#include "core/file_lock.h"
#include "core/file_save.h"
#include "core/logging.h"
#include "core/text.h"
#include "xlsx/book_data.h"
#include "xlsx/xml_util.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xlsx {

namespace fs = std::filesystem;
using detail::SheetData;
using detail::WorkbookData;

namespace {

constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kDocRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kSheetType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kStylesType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

bool ends_with(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

// A folder, a FIFO or a device at a workbook's path: the archive library would fail on it, wait
// on it or read it for ever. Throws Error.
void refuse_other_than_a_file(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw Error(ErrorKind::Other, "Is a directory: " + quoted(path));
    if (!fs::is_regular_file(path, ec))
        throw Error(ErrorKind::Other, "Not a regular file: " + quoted(path));
}

} // namespace

namespace detail {

// Folder of a part ("xl/workbook.xml" -> "xl/").
std::string part_folder(const std::string& part)
{
    auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string{} : part.substr(0, slash + 1);
}

// The part a relationship target names, relative to the folder of the part that holds it.
std::string resolve_target(const std::string& folder, std::string_view target)
{
    std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                  : folder + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        auto slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string piece = joined.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string rels_part(const std::string& part)
{
    auto folder = part_folder(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

void parse_part(pugi::xml_document& doc, const std::string& xml, const std::string& name)
{
    auto result = doc.load_buffer(xml.data(), xml.size(), kParseFlags);
    if (!result)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: part " + name +
                                                    " is not well formed (" + result.description() +
                                                    ")");
}

} // namespace detail

using detail::parse_part;
using detail::part_folder;
using detail::rels_part;
using detail::resolve_target;

namespace {

// The r:id attribute of an element, whatever prefix the relationships namespace has.
std::string relationship_id(const pugi::xml_node& node)
{
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        if (ends_with(a.name(), ":id"))
            return a.value();
    return {};
}

pugi::xml_node find_relationship_by_type(const pugi::xml_document& rels, std::string_view type)
{
    for (auto r = rels.document_element().first_child(); r; r = r.next_sibling())
        if (ends_with(detail::attr(r, "Type").value(), type))
            return r;
    return {};
}

pugi::xml_node find_relationship_by_id(const pugi::xml_document& rels, std::string_view id)
{
    if (!id.empty())
        for (auto r = rels.document_element().first_child(); r; r = r.next_sibling())
            if (id == detail::attr(r, "Id").value())
                return r;
    return {};
}

// Where a listed sheet lives, from its relationship. A worksheet gets its part; a sheet of
// another kind (a chart sheet) gets none, so that it is never read or written as cells. A sheet
// whose relationship is missing, names no part, or names a part that something else already
// holds (`claimed`, lower-case names) cannot be placed: writes to it would be lost or land on
// another part, so it keeps the reason, and reading it fails with it.
void place_sheet(const pugi::xml_node& rel, const std::string& folder,
                 std::set<std::string>& claimed, SheetData& sheet)
{
    const std::string_view target = detail::attr(rel, "Target").value();
    if (!rel) {
        sheet.fault = "has no relationship";
    } else if (target.empty()) {
        sheet.fault = "has a relationship without a target";
    } else if (!ends_with(detail::attr(rel, "Type").value(), "/worksheet")) {
        sheet.loaded = true;
    } else {
        std::string part = resolve_target(folder, target);
        if (claimed.insert(core::ascii_lower(part)).second)
            sheet.part = std::move(part);
        else
            sheet.fault = "names the part " + part + ", which another part of the workbook uses";
    }
}

std::string new_relationship_id(const pugi::xml_document& rels)
{
    for (int n = 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        bool used = false;
        for (auto r = rels.document_element().first_child(); r; r = r.next_sibling())
            if (id == detail::attr(r, "Id").value())
                used = true;
        if (!used)
            return id;
    }
}

void add_relationship(pugi::xml_document& rels, std::string_view type, const std::string& target)
{
    auto root = rels.document_element();
    auto r = root.append_child((detail::prefix_of(root) + "Relationship").c_str());
    r.append_attribute("Id").set_value(new_relationship_id(rels).c_str());
    r.append_attribute("Type").set_value((std::string(kDocRelNs) + std::string(type)).c_str());
    r.append_attribute("Target").set_value(target.c_str());
}

void add_override(pugi::xml_document& types, const std::string& part, const char* content_type)
{
    auto root = types.document_element();
    std::string name = "/" + part;
    for (auto o = root.first_child(); o; o = o.next_sibling())
        if (name == detail::attr(o, "PartName").value())
            return;
    auto o = root.append_child((detail::prefix_of(root) + "Override").c_str());
    o.append_attribute("PartName").set_value(name.c_str());
    o.append_attribute("ContentType").set_value(content_type);
}

// Relative target of a part seen from the folder of another one ("xl/" + "xl/a.xml" -> "a.xml").
std::string relative_target(const std::string& folder, const std::string& part)
{
    if (part.compare(0, folder.size(), folder) == 0)
        return part.substr(folder.size());
    return "/" + part;
}

std::string zip_message(zip_error_t* error)
{
    return zip_error_strerror(error);
}

ErrorKind kind_of_errno(int e)
{
    return (e == EACCES || e == EPERM || e == EROFS) ? ErrorKind::PermissionDenied
                                                     : ErrorKind::Other;
}

// No part of a workbook this program edits comes near this; a package that claims more is
// damaged or hostile, and is refused before anything is allocated for it.
constexpr zip_uint64_t kMaxPartSize = zip_uint64_t{512} << 20;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
// Deflate cannot expand data by more than about 1032 to 1; a margin covers tiny parts.
constexpr zip_uint64_t kMaxInflation = 1100;
constexpr zip_uint64_t kInflationMargin = zip_uint64_t{1} << 16;

// Refuses a part whose declared size is beyond the cap, or beyond what its compressed bytes
// can hold.
void check_declared_size(const zip_stat_t& st, const std::string& name)
{
    auto refuse = [&](const std::string& why) {
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: part " + name + " " + why);
    };
    if (!(st.valid & ZIP_STAT_SIZE))
        refuse("has no declared size");
    if (st.size > kMaxPartSize)
        refuse("declares " + std::to_string(st.size) + " bytes, more than the " +
               std::to_string(kMaxPartSize) + " allowed");
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > kInflationMargin &&
        (st.size - kInflationMargin) / kMaxInflation > st.comp_size)
        refuse("declares " + std::to_string(st.size) + " bytes from " +
               std::to_string(st.comp_size) + " compressed bytes");
}

const char* kAfterCalcPr[] = {
    "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
    "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst",     nullptr};

} // namespace

FileSync system_file_sync()
{
    return [](int fd, const fs::path&) { return ::fsync(fd) == 0 ? 0 : errno; };
}

std::optional<fs::path> find_lock_file(const fs::path& workbook)
{
    fs::path folder = workbook.parent_path();
    std::string name = workbook.filename().string();
    std::vector<std::string> candidates{"~$" + name, ".~lock." + name + "#"};
    // Office shortens the owner file of long names by their first two characters.
    if (name.size() > 8)
        candidates.push_back("~$" + name.substr(2));
    for (const auto& c : candidates) {
        fs::path p = folder / c;
        std::error_code ec;
        if (fs::exists(p, ec))
            return p;
    }
    return std::nullopt;
}

namespace detail {

WorkbookData::~WorkbookData()
{
    if (source)
        zip_discard(source);
}

std::string WorkbookData::read_part(const std::string& name) const
{
    if (auto it = new_parts.find(name); it != new_parts.end())
        return it->second;
    if (!source)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: missing part " + name);
    zip_int64_t index = zip_name_locate(source, name.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(source, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: missing part " + name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(source, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: cannot read part " + name);
    check_declared_size(st, name);
    zip_file_t* file = zip_fopen_index(source, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: cannot read part " + name);
    // The declared size is only a claim: the buffer grows with what the part really holds,
    // and never past the cap.
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, kReadChunk)));
    for (;;) {
        std::size_t have = out.size();
        out.resize(have + kReadChunk);
        zip_int64_t got = zip_fread(file, out.data() + have, kReadChunk);
        if (got <= 0) {
            out.resize(have);
            if (got < 0) {
                zip_fclose(file);
                throw Error(ErrorKind::InvalidWorkbook,
                            "Invalid workbook: cannot read part " + name);
            }
            break;
        }
        out.resize(have + static_cast<std::size_t>(got));
        if (out.size() > kMaxPartSize || out.size() > st.size) {
            zip_fclose(file);
            throw Error(ErrorKind::InvalidWorkbook,
                        "Invalid workbook: part " + name + " holds more than it declares");
        }
    }
    zip_fclose(file);
    if (out.size() != st.size)
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: cannot read part " + name);
    return out;
}

Worksheet* WorkbookData::make_sheet(std::unique_ptr<SheetData> data)
{
    sheets.push_back(std::unique_ptr<Worksheet>(new Worksheet(*this, std::move(data))));
    return sheets.back().get();
}

void WorkbookData::load_sheet(SheetData& sheet)
{
    if (sheet.loaded)
        return;
    std::string xml = read_part(sheet.part);
    try {
        parse_sheet(std::move(xml), sheet, strings, *styles, date_system);
    } catch (const std::exception& e) {
        sheet.rows.clear();
        sheet.pool.clear();
        sheet.source.clear();
        throw Error(ErrorKind::InvalidWorkbook, std::string("Invalid workbook: ") + e.what());
    }
    sheet.loaded = true;
}

} // namespace detail

Workbook::Workbook() : data_(std::make_unique<WorkbookData>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::load(const fs::path& path)
{
    if (auto lock = find_lock_file(path))
        throw Error(ErrorKind::PermissionDenied, "Permission denied: " + quoted(path) +
                                                     " is open in another program (lock file " +
                                                     quoted(*lock) + ")");
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw Error(ErrorKind::Other, "No such file or directory: " + quoted(path));
    refuse_other_than_a_file(path);
    if (::access(path.c_str(), R_OK) != 0)
        throw Error(kind_of_errno(errno), std::string(std::strerror(errno)) + ": " + quoted(path));

    Workbook wb;
    WorkbookData& d = *wb.data_;
    d.path = path;
    int code = 0;
    d.source = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!d.source) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = zip_message(&error);
        int sys = zip_error_code_system(&error);
        zip_error_fini(&error);
        if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
            throw Error(kind_of_errno(sys), message + ": " + quoted(path));
        throw Error(ErrorKind::InvalidWorkbook,
                    "File is not a valid workbook (" + message + "): " + quoted(path));
    }
    zip_int64_t count = zip_get_num_entries(d.source, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(d.source, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        d.entries.emplace_back(name ? name : "");
    }

    parse_part(d.content_types_doc, d.read_part("[Content_Types].xml"), "[Content_Types].xml");
    pugi::xml_document root_rels;
    parse_part(root_rels, d.read_part("_rels/.rels"), "_rels/.rels");
    auto office = find_relationship_by_type(root_rels, "/officeDocument");
    d.workbook_part =
        office ? resolve_target("", detail::attr(office, "Target").value()) : "xl/workbook.xml";
    parse_part(d.workbook_doc, d.read_part(d.workbook_part), d.workbook_part);
    d.workbook_rels_part = rels_part(d.workbook_part);
    parse_part(d.workbook_rels_doc, d.read_part(d.workbook_rels_part), d.workbook_rels_part);

    auto wb_root = d.workbook_doc.document_element();
    if (detail::local_name(wb_root) != "workbook")
        throw Error(ErrorKind::InvalidWorkbook, "Invalid workbook: no workbook element");
    if (auto pr = detail::child(wb_root, "workbookPr")) {
        std::string_view v = detail::attr(pr, "date1904").value();
        if (v == "1" || v == "true")
            d.date_system = DateSystem::Mac1904;
    }
    std::string folder = part_folder(d.workbook_part);

    if (auto styles_rel = find_relationship_by_type(d.workbook_rels_doc, "/styles")) {
        d.styles_part = resolve_target(folder, detail::attr(styles_rel, "Target").value());
        try {
            d.styles = std::make_unique<detail::StylesPart>(d.read_part(d.styles_part));
        } catch (const std::runtime_error& e) {
            if (dynamic_cast<const Error*>(&e))
                throw;
            throw Error(ErrorKind::InvalidWorkbook, std::string("Invalid workbook: ") + e.what());
        }
    } else {
        d.styles_part = folder + "styles.xml";
        d.styles_new = true;
        d.styles = std::make_unique<detail::StylesPart>(detail::StylesPart::default_xml());
    }
    if (auto sst_rel = find_relationship_by_type(d.workbook_rels_doc, "/sharedStrings")) {
        d.strings_part = resolve_target(folder, detail::attr(sst_rel, "Target").value());
        try {
            d.strings.load(d.read_part(d.strings_part));
        } catch (const Error&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw Error(ErrorKind::InvalidWorkbook, std::string("Invalid workbook: ") + e.what());
        }
    } else {
        d.strings_part = folder + "sharedStrings.xml";
        d.strings_new = true;
    }

    // Parts no worksheet may claim: those the workbook holds itself, then each sheet's own (by
    // name, letter case aside, as parts are found).
    std::set<std::string> claimed;
    for (const std::string& part :
         {std::string("[Content_Types].xml"), std::string("_rels/.rels"), d.workbook_part,
          d.workbook_rels_part, d.styles_part, d.strings_part})
        claimed.insert(core::ascii_lower(part));
    if (auto sheets = detail::child(wb_root, "sheets"))
        for (auto s = sheets.first_child(); s; s = s.next_sibling()) {
            if (detail::local_name(s) != "sheet")
                continue;
            auto data = std::make_unique<SheetData>();
            data->name = detail::attr(s, "name").value();
            place_sheet(find_relationship_by_id(d.workbook_rels_doc, relationship_id(s)), folder,
                        claimed, *data);
            d.make_sheet(std::move(data));
        }
    return wb;
}

Workbook Workbook::create(std::string_view sheet_name)
{
    if (sheet_name.empty() || sheet_name.size() > 31 ||
        sheet_name.find_first_of("[]:*?/\\") != std::string_view::npos)
        throw Error(ErrorKind::Other, "Invalid sheet name: '" + std::string(sheet_name) + "'");
    Workbook wb;
    WorkbookData& d = *wb.data_;
    const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             "\n";
    d.new_parts["[Content_Types].xml"] =
        decl +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" +
        std::string(kSheetType) + R"("/><Override PartName="/xl/styles.xml" ContentType=")" +
        kStylesType + R"("/></Types>)";
    d.new_parts["_rels/.rels"] = decl + R"(<Relationships xmlns=")" + std::string(kRelNs) +
                                 R"("><Relationship Id="rId1" Type=")" + std::string(kDocRelNs) +
                                 R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    d.new_parts["xl/workbook.xml"] =
        decl +
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
        std::string(kDocRelNs) +
        R"("><workbookPr/><bookViews><workbookView/></bookViews><sheets><sheet name="" sheetId="1" r:id="rId1"/></sheets><calcPr calcId="124519" fullCalcOnLoad="1"/></workbook>)";
    d.new_parts["xl/_rels/workbook.xml.rels"] =
        decl + R"(<Relationships xmlns=")" + std::string(kRelNs) +
        R"("><Relationship Id="rId1" Type=")" + std::string(kDocRelNs) +
        R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" +
        std::string(kDocRelNs) + R"(/styles" Target="styles.xml"/></Relationships>)";
    d.new_parts["xl/styles.xml"] = detail::StylesPart::default_xml();
    d.new_parts["xl/worksheets/sheet1.xml"] =
        decl +
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
        std::string(kDocRelNs) +
        R"("><dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
        R"(<sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
        R"(<pageMargins left="0.75" right="0.75" top="1" bottom="1" header="0.5" footer="0.5"/></worksheet>)";
    d.entries = {"[Content_Types].xml",        "_rels/.rels",   "xl/workbook.xml",
                 "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
    parse_part(d.content_types_doc, d.new_parts["[Content_Types].xml"], "[Content_Types].xml");
    d.workbook_part = "xl/workbook.xml";
    d.workbook_rels_part = "xl/_rels/workbook.xml.rels";
    parse_part(d.workbook_doc, d.new_parts[d.workbook_part], d.workbook_part);
    parse_part(d.workbook_rels_doc, d.new_parts[d.workbook_rels_part], d.workbook_rels_part);
    std::string name(sheet_name);
    detail::child(detail::child(d.workbook_doc.document_element(), "sheets"), "sheet")
        .attribute("name")
        .set_value(name.c_str());
    d.styles_part = "xl/styles.xml";
    d.styles = std::make_unique<detail::StylesPart>(d.new_parts["xl/styles.xml"]);
    d.strings_part = "xl/sharedStrings.xml";
    d.strings_new = true;
    auto data = std::make_unique<SheetData>();
    data->name = name;
    data->part = "xl/worksheets/sheet1.xml";
    Worksheet* ws = d.make_sheet(std::move(data));
    d.load_sheet(d.data_of(*ws));
    d.data_of(*ws).changed = true;
    return wb;
}

std::vector<std::string> Workbook::sheet_names() const
{
    std::vector<std::string> names;
    for (const auto& s : data_->sheets)
        names.push_back(s->title());
    return names;
}

Worksheet* Workbook::sheet(std::string_view name)
{
    for (auto& s : data_->sheets) {
        if (s->title() != name)
            continue;
        SheetData& sd = data_->data_of(*s);
        if (!sd.fault.empty())
            throw Error(ErrorKind::InvalidWorkbook,
                        "Invalid workbook: sheet '" + sd.name + "' " + sd.fault);
        if (sd.part.empty())
            return nullptr;
        data_->load_sheet(sd);
        return s.get();
    }
    return nullptr;
}

DateSystem Workbook::date_system() const
{
    return data_->date_system;
}
const fs::path& Workbook::path() const
{
    return data_->path;
}

void Workbook::touch_all_sheets()
{
    for (auto& s : data_->sheets) {
        SheetData& sd = data_->data_of(*s);
        if (sd.part.empty())
            continue;
        data_->load_sheet(sd);
        sd.changed = true;
    }
}

void Workbook::save()
{
    if (data_->path.empty())
        throw Error(ErrorKind::Other, "No path to save the workbook to");
    save(data_->path);
}

void Workbook::set_file_sync(FileSync sync)
{
    data_->sync = std::move(sync);
}

namespace {

// The parts a save writes anew, by name, and the parts it drops.
struct PartPlan {
    std::map<std::string, std::string> out;
    std::set<std::string> removed;
    bool rels_changed = false;
    bool types_changed = false;
};

// Refuses a target that another program holds open, that is a folder, or that we may not
// write; the file stays as it is.
void check_target(const fs::path& path)
{
    if (auto lock = find_lock_file(path))
        throw Error(ErrorKind::PermissionDenied, "Permission denied: " + quoted(path) +
                                                     " is open in another program (lock file " +
                                                     quoted(*lock) + ")");
    std::error_code ec;
    if (!fs::exists(path, ec))
        return;
    refuse_other_than_a_file(path);
    if (::access(path.c_str(), W_OK) != 0)
        throw Error(kind_of_errno(errno), std::string(std::strerror(errno)) + ": " + quoted(path));
}

// The file a path leads to through links: a linked workbook is saved where it lives.
fs::path resolve_links(const fs::path& path)
{
    std::error_code ec;
    fs::path target = core::resolve_links(path, ec);
    if (ec)
        throw Error(kind_of_errno(ec.value()), ec.message() + ": " + quoted(path));
    return target;
}

// Marks for writing the sheets read with a fault that a grown list would turn into aliasing,
// reading first those never read.
void rewrite_sheets_with(WorkbookData& d, bool SheetData::*fault)
{
    for (auto& s : d.sheets) {
        SheetData& sd = d.data_of(*s);
        try {
            if (!sd.part.empty())
                d.load_sheet(sd);
        } catch (const Error&) {
            // Unreadable: it is copied as it is, like any part we do not understand.
        }
        if (sd.loaded && sd.*fault)
            sd.changed = true;
    }
}

void write_changed_sheets(WorkbookData& d, PartPlan& plan)
{
    for (auto& s : d.sheets) {
        SheetData& sd = d.data_of(*s);
        if (sd.loaded && sd.changed && !sd.part.empty() && !plan.out.count(sd.part))
            plan.out[sd.part] = detail::write_sheet_xml(sd, d.strings, d.date_system);
    }
}

// The sheets to write: the edited ones, and once the style list or the shared-string table
// grows (writing a sheet may add texts), those whose stored indexes lay past the old list.
void plan_sheets(WorkbookData& d, PartPlan& plan)
{
    if (d.styles->modified())
        rewrite_sheets_with(d, &SheetData::style_faults);
    write_changed_sheets(d, plan);
    if (d.strings.modified()) {
        rewrite_sheets_with(d, &SheetData::string_faults);
        write_changed_sheets(d, plan);
    }
}

// The styles and shared strings when they grew, registered in the package when they are new.
void plan_styles_and_strings(WorkbookData& d, PartPlan& plan, bool created, bool changed)
{
    std::string folder = part_folder(d.workbook_part);
    if (d.styles->modified() || (d.styles_new && changed)) {
        plan.out[d.styles_part] = d.styles->xml();
        if (d.styles_new && !created) {
            if (!find_relationship_by_type(d.workbook_rels_doc, "/styles"))
                add_relationship(d.workbook_rels_doc, "/styles",
                                 relative_target(folder, d.styles_part));
            add_override(d.content_types_doc, d.styles_part, kStylesType);
            plan.rels_changed = plan.types_changed = true;
        }
    }
    if (d.strings.modified()) {
        plan.out[d.strings_part] = d.strings.xml();
        if (d.strings_new) {
            if (!find_relationship_by_type(d.workbook_rels_doc, "/sharedStrings"))
                add_relationship(d.workbook_rels_doc, "/sharedStrings",
                                 relative_target(folder, d.strings_part));
            add_override(d.content_types_doc, d.strings_part, kStringsType);
            plan.rels_changed = plan.types_changed = true;
        }
    }
}

// Cached formula results may be stale once anything changed: the workbook part asks the
// spreadsheet program to recalculate on opening; everything else in it stays as it was.
void plan_recalculation(WorkbookData& d, PartPlan& plan)
{
    auto root = d.workbook_doc.document_element();
    auto calc = detail::child(root, "calcPr");
    if (!calc) {
        std::string name = detail::prefix_of(root) + "calcPr";
        for (const char** b = kAfterCalcPr; *b && !calc; ++b)
            if (auto next = detail::child(root, *b))
                calc = root.insert_child_before(name.c_str(), next);
        if (!calc)
            calc = root.append_child(name.c_str());
    }
    auto full = calc.attribute("fullCalcOnLoad");
    if (!full)
        full = calc.append_attribute("fullCalcOnLoad");
    full.set_value("1");
    plan.out[d.workbook_part] = detail::serialize(d.workbook_doc);
}

// The calculation chain lists formula cells; once formulas changed it may name cells that hold
// none, which spreadsheet programs report as damage, so it goes with its relationship and
// content type.
void plan_calc_chain_removal(WorkbookData& d, PartPlan& plan)
{
    std::string folder = part_folder(d.workbook_part);
    if (auto chain = find_relationship_by_type(d.workbook_rels_doc, "/calcChain")) {
        plan.removed.insert(resolve_target(folder, detail::attr(chain, "Target").value()));
        d.workbook_rels_doc.document_element().remove_child(chain);
        plan.rels_changed = true;
    }
    for (const auto& name : d.entries)
        if (ends_with(name, "calcChain.xml"))
            plan.removed.insert(name);
    auto types = d.content_types_doc.document_element();
    for (auto o = types.first_child(); o;) {
        auto next = o.next_sibling();
        std::string part_name = detail::attr(o, "PartName").value();
        if (!part_name.empty() && plan.removed.count(part_name.substr(1))) {
            types.remove_child(o);
            plan.types_changed = true;
        }
        o = next;
    }
}

PartPlan plan_parts(WorkbookData& d)
{
    PartPlan plan;
    bool created = d.source == nullptr;
    plan.rels_changed = plan.types_changed = created;
    plan_sheets(d, plan);
    bool changed = created || !plan.out.empty();
    plan_styles_and_strings(d, plan, created, changed);
    if (changed)
        plan_recalculation(d, plan);
    if (d.formulas_changed)
        plan_calc_chain_removal(d, plan);
    if (plan.rels_changed)
        plan.out[d.workbook_rels_part] = detail::serialize(d.workbook_rels_doc);
    if (plan.types_changed)
        plan.out["[Content_Types].xml"] = detail::serialize(d.content_types_doc);
    for (const auto& [name, text] : d.new_parts)
        plan.out.try_emplace(name, text);
    return plan;
}

// Makes the temporary file a save of `target` writes, new, so that the name handed to the zip
// library is our own empty file and never one planted there; the library writes its own
// temporary file beside it and renames that over it. Throws Error.
fs::path reserve_temporary(const fs::path& target, const fs::path& path)
{
    // As the library creates a new package: readable by all, as the user's mask allows.
    const core::NewTemporary created = core::create_temporary(target, 0666);
    if (created.fd < 0) {
        const int e = errno;
        throw Error(kind_of_errno(e), std::string(std::strerror(e)) + ": " + quoted(path));
    }
    ::close(created.fd);
    return created.path;
}

// Writes the package to `temp`: the planned parts from memory, every other part as its stored
// (compressed) bytes, in the order of the original package. On failure the temporary file is
// gone and Error is thrown.
void write_package(const WorkbookData& d, const PartPlan& plan, const fs::path& temp,
                   const fs::path& target)
{
    int code = 0;
    zip_t* dst = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!dst) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = zip_message(&error);
        int sys = zip_error_code_system(&error);
        zip_error_fini(&error);
        throw Error(kind_of_errno(sys), message + ": " + quoted(target));
    }
    auto fail = [&](const std::string& what) {
        std::string message = what + ": " + zip_error_strerror(zip_get_error(dst));
        int sys = zip_error_code_system(zip_get_error(dst));
        zip_discard(dst);
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw Error(kind_of_errno(sys), message);
    };
    auto add_buffer = [&](const std::string& name, const std::string& text) {
        zip_source_t* src = zip_source_buffer(dst, text.data(), text.size(), 0);
        if (!src)
            fail("Cannot write " + name);
        zip_int64_t index = zip_file_add(dst, name.c_str(), src, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(src);
            fail("Cannot write " + name);
        }
        // Large sheets dominate the saving time; a fast compression level keeps it short.
        zip_set_file_compression(dst, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 text.size() > (1u << 20) ? 1 : 6);
    };
    std::set<std::string> written;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        const std::string& name = d.entries[i];
        if (plan.removed.count(name) || !written.insert(name).second)
            continue;
        if (auto it = plan.out.find(name); it != plan.out.end()) {
            add_buffer(name, it->second);
            continue;
        }
        if (!d.source)
            continue;
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(dst, name.c_str(), ZIP_FL_ENC_GUESS) < 0)
                fail("Cannot write " + name);
            continue;
        }
        // Unchanged parts travel as their stored bytes, without being inflated again.
        zip_source_t* src =
            zip_source_zip(dst, d.source, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, 0, -1);
        if (!src)
            fail("Cannot copy " + name);
        if (zip_file_add(dst, name.c_str(), src, ZIP_FL_ENC_GUESS) < 0) {
            zip_source_free(src);
            fail("Cannot copy " + name);
        }
    }
    for (const auto& [name, text] : plan.out)
        if (written.insert(name).second)
            add_buffer(name, text);
    if (zip_close(dst) != 0)
        fail("Cannot write " + quoted(target));
}

// Flushes a file or folder through the seam: 0 or an errno value.
int sync_path(const FileSync& sync, const fs::path& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = sync(fd, path);
    ::close(fd);
    return result;
}

// Puts the finished package in place of the target in one step. The new file reaches the disk
// before the rename, so that after a power cut the target is the old file or the new one,
// whole; the folder is flushed after it, so that the rename itself lasts. A failure before the
// rename leaves the old file and removes the temporary one.
void put_in_place(const fs::path& temp, const fs::path& target, const FileSync& sync)
{
    auto give_up = [&](int e, std::string reason = {}) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw Error(kind_of_errno(e), std::string(std::strerror(e)) + ": " + quoted(target),
                    std::move(reason));
    };
    // One opening of the new file: it takes the group and the mode of the file in place, then
    // reaches the disk.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        give_up(errno);
    core::keep_group_and_mode(fd, target, true);
    const int synced = sync(fd, temp);
    ::close(fd);
    if (synced != 0)
        give_up(synced);
    // A writer stopped past its lock's bound was taken over: its file is another's to write now.
    if (!core::may_publish(target))
        give_up(EBUSY, core::kLockTakenOver);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        give_up(e, core::kept_by_owner(target, e).value_or(""));
    }
    if (int e = sync_path(sync, core::folder_of(target), O_RDONLY | O_DIRECTORY))
        core::logging::warning("The folder of " + quoted(target) +
                               " could not be flushed after saving: " + std::strerror(e));
}

// Whether a target name is a workbook's, whose temporaries a save may remove: those of the
// folder's other workbooks too, whose own saves may never come again.
bool is_workbook_name(std::string_view name)
{
    const std::string extension =
        core::ascii_lower(name.substr(name.size() - std::min<std::size_t>(name.size(), 5)));
    return extension == ".xlsx" || extension == ".xlsm";
}

// Removes what interrupted saves of workbooks left in the folder (see core::temporary_target).
void remove_stale_temporaries(const fs::path& folder)
{
    for (const auto& removed : core::remove_stale_temporaries(folder, is_workbook_name))
        core::logging::warning("Removed a temporary file left by an interrupted save: " +
                               quoted(removed));
}

} // namespace

void Workbook::save(const fs::path& path)
{
    WorkbookData& d = *data_;
    check_target(path);
    const fs::path target = resolve_links(path);
    if (target != path)
        check_target(target);
    // Rewriting a part reads its markup again (the shared strings' root, for one).
    PartPlan plan =
        detail::reading_workbook("its parts cannot be rewritten", [&] { return plan_parts(d); });
    remove_stale_temporaries(core::folder_of(target));
    const fs::path temp = reserve_temporary(target, path);
    write_package(d, plan, temp, path);
    put_in_place(temp, target, d.sync);
    d.path = path;
}

} // namespace xlsx
