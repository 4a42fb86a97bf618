// A loopback port in front of the release server that a test can close and open
// again on the same port: the installer's source address stays the same while
// the server is "stopped" (connections refused) and "restarted".
import { createConnection, createServer } from "node:net";

export async function openGate(targetUrl) {
  const target = new URL(targetUrl);
  const sockets = new Set();
  // Without delay: each write is passed on at once, as the server sends it.
  const server = createServer({ noDelay: true }, (client) => {
    const upstream = createConnection({ host: target.hostname, port: Number(target.port), noDelay: true });
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on("close", () => sockets.delete(socket));
      socket.on("error", () => {});
    }
    client.pipe(upstream).pipe(client);
  });
  const listen = (port) =>
    new Promise((done, fail) => {
      server.once("error", fail);
      server.listen(port, "127.0.0.1", () => {
        server.off("error", fail);
        done(server.address().port);
      });
    });
  const port = await listen(0);
  return {
    url: `http://127.0.0.1:${port}`,
    /** Refuses every connection from now on; those open are cut. */
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((done) => server.close(() => done()));
    },
    /** Answers again, on the same port. */
    reopen() {
      return listen(port);
    },
  };
}
