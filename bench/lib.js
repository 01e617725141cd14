'use strict';
// What the benchmarks share: the median of a run's times, and one timed
// request to the host over a kept-alive connection.
const http = require('node:http');

// The middle value (the upper one of an even count).
function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const agent = new http.Agent({ keepAlive: true });

// Sends `body` with the token to `path` of the host and resolves to the
// milliseconds until the whole reply was read; a status other than 200
// rejects with the reply's text.
function timedRequest(host, method, path, contentType, body) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const req = http.request(new URL(host.base + path), {
      method, agent, headers: { 'X-Token': host.token, 'Content-Type': contentType, 'Content-Length': body.length },
    }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        if (res.statusCode !== 200) reject(new Error(text));
        else resolve(Number(process.hrtime.bigint() - t0) / 1e6);
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

module.exports = { median, timedRequest };
