#include "app_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/common/embedded_files.h"

namespace tamsell::shell {

namespace {

// Qt's channel client lives only inside libQt6WebChannel's resources; qrc: is not 'self'
// under the content policy, so the page loads it through the app origin like its own files.
constexpr char kWebChannelScriptPath[] = "/qtwebchannel/qwebchannel.js";

void reply(QWebEngineUrlRequestJob* job, const QByteArray& mime_type, const QByteArray& body) {
  // The job owns the buffer: it lives until Chromium has read the whole body.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(mime_type, buffer);
}

QByteArray bytes(std::string_view text) { return {text.data(), static_cast<qsizetype>(text.size())}; }

}  // namespace

QUrl start_page() { return QUrl(QString::fromStdString(kAppOrigin.start_page())); }

bool is_app_origin(const QUrl& url) {
  // QUrl writes scheme and host in lower case, as the origin is given.
  return kAppOrigin.contains(url.toString(QUrl::FullyEncoded).toStdString());
}

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kAppScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: the page is a secure context (media capture, AudioWorklet). CorsEnabled: module
  // scripts and workers are fetched in CORS mode. Not LocalScheme: it silently breaks other
  // requests to custom schemes.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), front_end_(embedded_files()) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || !is_app_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path().toStdString();
  if (const EmbeddedFile* file = front_end_.find(path)) {
    const auto contents = FrontEnd::contents(*file);
    if (!contents) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    reply(job, bytes(file->mime_type), bytes(*contents));
    return;
  }
  if (path == kWebChannelScriptPath) {
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (script.open(QIODevice::ReadOnly)) {
      reply(job, "text/javascript; charset=utf-8", script.readAll());
      return;
    }
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace tamsell::shell
