/*
 * Lets OpenSSL read and write a socket through send() and recv(). NewSocketBioMethod fills in the
 * table of callbacks; NewSocketBio makes a BIO on that table and stores the descriptor in the
 * BIO's data pointer, where the callbacks find it. A callback that returns 0 tells the rest
 * through the BIO's flags: a retry flag means the socket was not ready, and the end-of-stream flag
 * means the peer closed.
 */
#include "net/TlsSocketBio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace {

// The pointer's value is the descriptor itself, so nothing is allocated for it or freed with the
// BIO.
int HandleOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int WriteEx(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
  // A retry flag left from an earlier call would make a hard failure look like a socket that is
  // merely not ready.
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t sent = ::send(HandleOf(bio), data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      *written = static_cast<std::size_t>(sent);
      return 1;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) BIO_set_retry_write(bio);
    return 0;
  }
}

int ReadEx(BIO* bio, char* data, std::size_t size, std::size_t* got) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t received = ::recv(HandleOf(bio), data, size, 0);
    if (received > 0) {
      *got = static_cast<std::size_t>(received);
      return 1;
    }
    if (received == 0) {
      BIO_set_flags(bio, BIO_FLAGS_IN_EOF);  // BIO_eof() tells OpenSSL the peer closed
      return 0;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) BIO_set_retry_read(bio);
    return 0;
  }
}

long Control(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH: return 1;  // every write went to the kernel already
    case BIO_CTRL_EOF: return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default: return 0;
  }
}

int Create(BIO* bio) {
  // OpenSSL refuses to read or write a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

}  // namespace

void TlsBioMethodFree::operator()(BIO_METHOD* method) const { BIO_meth_free(method); }

TlsBioMethod NewSocketBioMethod() {
  TlsBioMethod method(BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvane socket"));
  if (!method) return method;
  BIO_meth_set_write_ex(method.get(), WriteEx);
  BIO_meth_set_read_ex(method.get(), ReadEx);
  BIO_meth_set_ctrl(method.get(), Control);
  BIO_meth_set_create(method.get(), Create);
  return method;
}

BIO* NewSocketBio(const BIO_METHOD* method, int handle) {
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(handle)));
  return bio;
}
