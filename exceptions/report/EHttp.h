// Web delivery of a report: WinInet bound at run time, URL helpers, the HTTP connection with its
// request routine (GET, url-encoded and multipart POST, redirects, progress), and the plain
// uploads of the attachments by HTTP(S) and FTP.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classlib/SysUtils.h"

// --- Binding

// Loads "wininet.dll" and its 17 functions; false when any is missing (always outside Windows).
bool LoadWinInet();
void FreeWinInet();

// The proxy the web senders use ("host:port", empty for none) with its credentials; set before
// each web send from the options.
void SetWebProxy(const std::string& hostAndPort, const std::string& user, const std::string& password);

// --- URLs

// Splits a URL ("scheme://user:password@host:port/path"); every part is optional. `fullPath`
// is what follows the host, without the final "/". False for an empty URL.
bool SplitURL(const std::string& url, std::string& scheme, std::string& user, uint16_t& port,
              std::string& fullPath, std::string& host, std::string& password);
// "/a/b/page.php?x=1" -> path "/a/b/", document "page.php", query "x=1".
void SplitDocumentURL(const std::string& url, std::string& path, std::string& document,
                      std::string& query);
// Puts user, password and port into the URL (":port" at the end, "user:password@" after "://").
std::string AddURLCredentials(const std::string& url, const std::string& user,
                              const std::string& password, uint16_t port);
// Letters and digits stay; every other byte becomes "%" and two upper-case hex digits.
std::string URLEncode(const std::string& text);

// The English description of a WinInet error code (12001-12171 as the platform documents them);
// empty for any other code.
std::string WinInetErrorDescription(uint32_t code);
// The description of a WinInet error: the server's last response text (the calling thread's),
// else the English description of the code, else the system's text of it ("Error <code>" when
// the system has none).
std::string GetWinInetErrorText(uint32_t code);

// --- Multipart bodies

// "---------------------------" and three random numbers as four hex digits each.
std::string MakeMultipartBoundary();
using TEmberFormFields = std::vector<std::pair<std::string, std::string>>;
// The request routine's body: the fields, then each file (`name`, path) with its bytes, or an
// empty part when the file does not exist.
std::string BuildMultipartBody(const std::string& boundary, const TEmberFormFields& fields,
                               const TEmberFormFields& files);
// The upload's body: the custom fields ("name=value" lines), then every existing attachment as
// "el_upload_file_<index>" under its attachment name.
std::string BuildUploadBody(const std::string& boundary, const std::vector<std::string>& customFields,
                            const std::vector<std::string>& attachments);

// --- Responses and connections

class THTTPResponse : public TObject {
 public:
  // Copies every field; raises EConvertError for a null source.
  virtual void Assign(const THTTPResponse* source);
  virtual void Clear();

  int32_t StatusCode = 0;
  std::string StatusText;
  std::string RawHeaders;
  std::string Body;
  std::string BasePath;  // path of the requested document
  std::string Document;  // the requested page's name (after redirects)
  int32_t ErrorCode = 0;
  std::string ErrorText;
};

// One HTTP(S) server reached through WinInet. Not thread-safe.
class THTTPConnectionBase : public TObject {
 public:
  static constexpr uint8_t kGet = 0;
  static constexpr uint8_t kPost = 1;
  static constexpr uint8_t kMultipart = 2;
  // Most redirects one Request follows.
  static constexpr int32_t kMaxRedirects = 10;

  // Splits `url` (port 80/443 by scheme when none is given; a query is dropped; the path ends
  // with "/") and `proxy` (port 8080 by default; ignored when empty or starting with ":").
  // Derived classes open the connection in their constructor (SetStatus is theirs).
  THTTPConnectionBase(const std::string& url, const std::string& proxy);
  // Closes the handles quietly when the derived class has not.
  ~THTTPConnectionBase() override;

  // Opens the session and the connection; raises "Cannot create an HTTP connection with the
  // host: <host>" when WinInet refuses. Does nothing more when WinInet cannot be bound.
  virtual void Open();
  // Closes both handles; raises "Cannot close the HTTP connection with the host: <host>".
  virtual void Close();
  // Progress of the stages 0..9 (see GetSendProgress).
  virtual void SetStatus(int32_t stage, int32_t value = 0) = 0;

  // Makes the prepared request (NextURL, Method, Fields, Files). True with the response filled
  // in (also copied into Response()); false with its error fields set when WinInet failed.
  bool Request(bool showProgress, THTTPResponse& response);

  const THTTPResponse& Response() const { return response_; }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  bool Https() const { return https_; }
  const std::string& RequestPath() const { return requestPath_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  bool UseProxy() const { return useProxy_; }
  const std::string& ProxyHost() const { return proxyHost_; }
  uint16_t ProxyPort() const { return proxyPort_; }

  std::string NextURL;
  uint8_t Method = kGet;
  TEmberFormFields Files;   // field name, file path
  TEmberFormFields Fields;  // field name, value

 protected:
  uintptr_t session_ = 0;
  uintptr_t connection_ = 0;

 private:
  bool RequestOnce(bool showProgress, THTTPResponse& response, bool& again);

  std::string requestPath_;
  THTTPResponse response_;
  std::string host_;
  uint16_t port_ = 80;
  bool https_ = false;
  std::string user_;
  std::string password_;
  bool useProxy_ = false;
  std::string proxyHost_;
  uint16_t proxyPort_ = 8080;
  std::string proxyUser_;
  std::string proxyPassword_;
};

// The connection the senders use: progress goes to the send-progress display.
class THTTPConnection : public THTTPConnectionBase {
 public:
  // Opens at once; raises like Open.
  THTTPConnection(const std::string& url, const std::string& proxy);
  ~THTTPConnection() override;
  void SetStatus(int32_t stage, int32_t value = 0) override;
};

// --- Uploads

// Upload progress: stage 0 connecting, 1 connected, 2 sending (`written` of `total` bytes).
using TEmberUploadProgress = void (*)(int32_t stage, int64_t written, int64_t total);
// Shows the stages on the send-progress display.
void SetWebSendProgress(int32_t stage, int64_t written, int64_t total);

// Posts the custom fields and the attachments as one multipart form to `path` on the host.
// 0 on success, -1 when WinInet could not be bound, else the WinInet error or the HTTP status
// (2147483647 when the status could not be read); `errorText` describes it.
int32_t HTTPUpload(const std::string& host, const std::string& path, const std::string& user,
                   const std::string& password, TEmberUploadProgress progress,
                   const std::vector<std::string>& customFields,
                   const std::vector<std::string>& names, const std::vector<std::string>& files,
                   bool https, uint16_t port, std::string& errorText);
// Stores every existing file in `folder` on the FTP server (passive mode, binary) under its
// name from `names`. Result codes as HTTPUpload.
int32_t FTPUpload(const std::string& host, uint16_t port, const std::string& user,
                  const std::string& password, const std::string& folder,
                  const std::vector<std::string>& names, const std::vector<std::string>& files,
                  TEmberUploadProgress progress, std::string& errorText);

// What the pipeline hands to the web senders.
struct TEmberWebSendSettings {
  std::string URL;            // the web URL option
  std::string User, Password;
  int32_t Port = 0;           // the web port option (0: the URL's or the scheme's)
  std::string ProxyHost, ProxyUser, ProxyPassword;
  uint16_t ProxyPort = 0;
  std::vector<std::string> CustomFields;  // "name=value"
  std::vector<std::string> Attachments;
};

// Web modes 1 (HTTP) and 2 (HTTPS): uploads the attachments (nothing is sent and it counts as
// success without any); a failure becomes the last error (eeWebHTTPError or eeWebHTTPSError).
// Closes the progress display.
bool SendHTTPReport(int32_t mode, const TEmberWebSendSettings& settings);
// Web mode 3: the same by FTP into the URL's folder (eeWebFTPError).
bool SendFTPReport(const TEmberWebSendSettings& settings);
