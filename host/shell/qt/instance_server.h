#pragma once
// The running copy's side of the instance claim on Linux: serves the claim's local socket and
// answers each new start's "show" with what the host says.

#include <QObject>

#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace tamsell::shell {

class InstanceServer final : public QObject {
  Q_OBJECT
 public:
  // `on_show` answers one new start on the GUI thread: true when the window was shown, false
  // while this copy is ending.
  explicit InstanceServer(std::function<bool()> on_show, QObject* parent = nullptr);

  // Serves `path`; only the holder of the claim calls this, so a file already there was left
  // by a killed copy and is removed. Empty on success, else why not.
  QString listen(const std::string& path);

 private:
  void answer(QLocalSocket* socket);

  QLocalServer* server_;
  std::function<bool()> on_show_;
};

}  // namespace tamsell::shell
