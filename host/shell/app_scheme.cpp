#include "app_scheme.h"

#include <brotli/decode.h>

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <stdexcept>

namespace tamsell::shell {

namespace {

// Qt's channel client lives only inside libQt6WebChannel's resources; qrc: is not 'self'
// under the content policy, so the page loads it through the app origin like its own files.
constexpr char kWebChannelScriptPath[] = "/qtwebchannel/qwebchannel.js";

QByteArray decompress(const EmbeddedFile& file) {
  QByteArray out(static_cast<qsizetype>(file.original_size), Qt::Uninitialized);
  std::size_t size = file.original_size;
  const auto status =
      BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) return {};
  return out;
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& mime_type, const QByteArray& body) {
  // The job owns the buffer: it lives until Chromium has read the whole body.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(mime_type, buffer);
}

}  // namespace

QUrl start_page() { return QUrl(QStringLiteral("tamsell://app/index.html")); }

bool is_app_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) &&
         url.port() == -1;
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

AppSchemeHandler::AppSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {
  for (const auto& file : embedded_files()) {
    files_.insert(QString::fromUtf8(file.path.data(), static_cast<qsizetype>(file.path.size())), &file);
  }
  if (!files_.contains(start_page().path())) {
    throw std::runtime_error("the embedded front end has no start page");
  }
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || !is_app_origin(url)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = url.path();
  if (path.isEmpty() || path == QLatin1String("/")) path = start_page().path();

  if (const auto found = files_.constFind(path); found != files_.constEnd()) {
    QByteArray body = decompress(**found);
    if (body.isNull()) {
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    }
    const auto& mime = (*found)->mime_type;
    reply(job, QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), body);
    return;
  }
  if (path == QLatin1String(kWebChannelScriptPath)) {
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (script.open(QIODevice::ReadOnly)) {
      reply(job, "text/javascript; charset=utf-8", script.readAll());
      return;
    }
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace tamsell::shell
