#pragma once
// The header block of one HTTP message, and the cookies read from or written
// to it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Ordered header lines in the normal form "Name: value". Duplicates and order
// are kept; names match without regard to ASCII case.
class THeaderList {
public:
    // ---- string-list operations --------------------------------------------
    // Appends a line; a line led by a blank continues the last header (folding).
    // Returns the index of the line stored, or -1 for an empty line.
    int Add(const std::string& line);
    // Inserts / replaces a line (normalized first); empty lines are ignored.
    void Insert(int index, const std::string& line);
    void Put(int index, const std::string& line);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    // Every line followed by CR LF.
    std::string Text() const;

    // ---- header operations -------------------------------------------------
    int IndexOfHeader(std::string_view name) const;
    std::string GetHeader(std::string_view name) const;
    // An empty value removes every line of the header.
    void SetHeader(std::string_view name, std::string_view value);
    bool RemoveHeader(std::string_view name);
    std::string HeaderValueAt(int index) const;
    // Calls routine(item, argument) for every comma-separated value of every
    // line of the header, until it returns true.
    using ValueRoutine = std::function<bool(const std::string& item, const std::string& argument)>;
    void ForEachValue(std::string_view name, const std::string& argument, const ValueRoutine& routine) const;
    bool HasToken(std::string_view name, std::string_view token) const;
    std::string GetHeaderParam(std::string_view header, std::string_view param) const;
    void SetHeaderParam(std::string_view header, std::string_view param, std::string_view value);
    void AddHeader(std::string_view name, std::string_view value);

private:
    bool IsLineOf(const std::string& line, std::string_view name) const;
    void StoreAt(int index, std::string line);  // replaces or appends as built

    std::vector<std::string> lines_;
};

class THttpCookie {
public:
    std::string Name;
    std::string Value;  // as it appeared, quotes kept
    std::string Domain;
    std::string Path;
    std::string Expires;  // read, never written
    std::string Version;
    std::string MaxAge;   // written, never read
    std::string Comment;  // written, never read
    bool Secure = false;
    // Written, never read: a cookie that scripts cannot read, that other
    // sites' requests carry as SameSite says, and that goes back to the host
    // that set it alone (no Domain, so not to its subdomains either).
    bool HttpOnly = false;
    std::string SameSite;
    bool HostOnly = false;

    // Reads "name=value; attr=value; ..."; true when a name was found.
    bool ParseCookie(const std::string& text);
    // Text for a Set-Cookie header.
    std::string FormatCookie() const;
};

class THttpCookies {
public:
    THttpCookie& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    THttpCookie& operator[](int index) { return *items_.at(static_cast<std::size_t>(index)); }
    const THttpCookie& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }

    void ReadCookieHeaders(const THeaderList& headers);
    void ReadSetCookieHeaders(const THeaderList& headers);
    void WriteSetCookieHeaders(THeaderList& headers, const std::string& defaultDomain, const std::string& defaultPath);

private:
    void ReadHeader(const THeaderList& headers, std::string_view name);

    std::vector<std::unique_ptr<THttpCookie>> items_;
};

// The default cookie path for cookies set in the answer to a request target.
std::string CookieBasePath(const std::string& target);

// The header block with the values of secret headers (credentials, cookies)
// replaced, for the log.
std::string MaskedHeaderText(const THeaderList& headers);
