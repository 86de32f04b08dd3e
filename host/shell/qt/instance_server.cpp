#include "instance_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "platform/instance_platform.h"

namespace tamsell::shell {

namespace {

// A new start that connects and never writes must not keep a socket open for good.
constexpr int kRequestLimitMs = 5000;

}  // namespace

InstanceServer::InstanceServer(std::function<bool()> on_show, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), on_show_(std::move(on_show)) {
  // The folder is the user's own 0700 one; the socket needs no wider rights.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QTimer::singleShot(kRequestLimitMs, socket, [socket] { socket->abort(); });
    }
  });
}

QString InstanceServer::listen(const std::string& path) {
  const QString name = QString::fromStdString(path);
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) return server_->errorString();
  return {};
}

void InstanceServer::answer(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > 64) socket->abort();
    return;
  }
  const QByteArray request = socket->readLine();
  if (request != QByteArray(platform::kShowRequestLine.data(), platform::kShowRequestLine.size())) {
    socket->abort();
    return;
  }
  const std::string_view reply = on_show_() ? platform::kShownLine : platform::kExitingLine;
  socket->write(reply.data(), static_cast<qint64>(reply.size()));
  socket->disconnectFromServer();  // after the reply is written
}

}  // namespace tamsell::shell
