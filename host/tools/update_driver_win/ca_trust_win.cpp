#include "ca_trust_win.h"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/text_win.h"

namespace tamsell::tools {
namespace {

platform::Error failure(const std::string& what) {
  return platform::Error{what + ": " + platform::win::error_text(GetLastError())};
}

// The current user's "Root" store. It is backed by the registry and written out only when the
// handle is closed, so every change opens and closes a handle of its own: another thread's
// chain engine (WinHTTP's) reads the registry, not this handle.
class RootStore {
 public:
  RootStore()
      : store_(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                             L"Root")) {}
  ~RootStore() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;
  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_;
};

}  // namespace

struct TrustedRoot::Added {
  std::vector<BYTE> der;

  // Only what this run added goes again.
  ~Added() {
    const RootStore root;
    if (root.get() == nullptr) return;
    PCCERT_CONTEXT parsed =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (parsed == nullptr) return;
    PCCERT_CONTEXT stored =
        CertFindCertificateInStore(root.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, parsed, nullptr);
    CertFreeCertificateContext(parsed);
    // CertDeleteCertificateFromStore frees the context it is given.
    if (stored != nullptr) CertDeleteCertificateFromStore(stored);
  }
};

TrustedRoot::TrustedRoot(std::unique_ptr<Added> added) : added_(std::move(added)) {}
TrustedRoot::~TrustedRoot() = default;

platform::Result<std::unique_ptr<TrustedRoot>> TrustedRoot::add(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return platform::Error{"cannot read the CA certificate " + file.string()};
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr))
    return failure("not a PEM certificate: " + file.string());
  auto added = std::make_unique<Added>();
  added->der.resize(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            added->der.data(), &size, nullptr, nullptr))
    return failure("not a PEM certificate: " + file.string());
  added->der.resize(size);

  const RootStore root;
  if (root.get() == nullptr) return failure("cannot open the current user's Root store");
  // ADD_NEW fails with CRYPT_E_EXISTS for a certificate the store already holds: that one was
  // trusted before this run and stays trusted after it.
  if (CertAddEncodedCertificateToStore(root.get(), X509_ASN_ENCODING, added->der.data(), size,
                                       CERT_STORE_ADD_NEW, nullptr))
    return std::unique_ptr<TrustedRoot>(new TrustedRoot(std::move(added)));
  if (GetLastError() == static_cast<DWORD>(CRYPT_E_EXISTS))
    return std::unique_ptr<TrustedRoot>(new TrustedRoot(nullptr));
  return failure("cannot add the CA certificate to the Root store");
}

}  // namespace tamsell::tools
