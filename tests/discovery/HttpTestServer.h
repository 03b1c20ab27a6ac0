#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the discovery tests. It runs in
// the test's thread: the client's local event loop serves it. Each
// connection carries one request; the server records the request head and
// answers with the response set for the path (query string ignored), then
// closes the connection.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace tertul::test {

class HttpTestServer : public QObject {
  Q_OBJECT
 public:
  enum class Framing {
    ContentLength,  // "Content-Length:" header
    Chunked,        // "Transfer-Encoding: chunked", one HTTP chunk per write
    Close,          // no length: the body ends when the connection closes
  };

  struct Response {
    int status = 200;
    QByteArray body;
    QList<QByteArray> headers;  // extra header lines, without CRLF
    Framing framing = Framing::ContentLength;
    // The body is written in pieces of this many bytes, each after a pause
    // of delayMs; 0 writes it at once.
    qsizetype pieceSize = 0;
    int delayMs = 0;
    // Accept and read the request, but never answer.
    bool silent = false;
    // Send the head, then one body byte per delayMs, never finishing.
    bool trickle = false;
  };

  struct Request {
    QByteArray method;
    QByteArray target;                     // as sent, query included
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QList<QByteArray> headerNames;         // lower-cased, in order, repeats kept
  };

  explicit HttpTestServer(QObject* parent = nullptr);
  ~HttpTestServer() override;

  // The response for a path; a path without one gets a 404 with body "nf".
  void Serve(const QByteArray& path, const Response& response);
  void Serve(const QByteArray& path, const QByteArray& body);

  quint16 Port() const { return server_.serverPort(); }
  // "http://127.0.0.1:<port>"
  QByteArray Origin() const;
  QByteArray HostPort() const;

  QList<Request> requests;

 private:
  struct Connection;
  void OnNewConnection();
  void OnReadyRead(Connection* c);
  void Answer(Connection* c, const Response& r);
  void WritePieces(QTcpSocket* socket, QList<QByteArray> pieces, int delayMs, bool closeAtEnd);

  QTcpServer server_;
  QMap<QByteArray, Response> responses_;
  QList<Connection*> connections_;
};

}  // namespace tertul::test
