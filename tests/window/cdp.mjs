// A small Chromium DevTools protocol client for the program's own web view. The engine's browser
// endpoint lacks context management, so this talks to the page target directly.
import WebSocket from 'ws';

export async function listTargets(port) {
  const res = await fetch(`http://127.0.0.1:${port}/json/list`);
  return res.json();
}

export class PageSession {
  static async attach(port, { urlPrefix = 'kestro://app/', timeoutMs = 20000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const page = (await listTargets(port)).find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
        if (page) {
          const session = new PageSession(page.webSocketDebuggerUrl);
          await session.opened;
          return session;
        }
      } catch {
        // the debugging endpoint is not up yet
      }
      if (Date.now() > deadline) throw new Error(`no page under ${urlPrefix} on port ${port}`);
      await new Promise((r) => setTimeout(r, 200));
    }
  }

  constructor(url) {
    this.nextId = 1;
    this.calls = new Map();
    this.ws = new WebSocket(url, { perMessageDeflate: false });
    this.opened = new Promise((resolve, reject) => {
      this.ws.once('open', resolve);
      this.ws.once('error', reject);
    });
    this.ws.on('message', (data) => {
      const msg = JSON.parse(String(data));
      const call = this.calls.get(msg.id);
      if (!call) return;
      this.calls.delete(msg.id);
      if (msg.error) call.reject(new Error(msg.error.message));
      else call.resolve(msg.result);
    });
    this.ws.on('close', () => {
      for (const call of this.calls.values()) call.reject(new Error('page session closed'));
      this.calls.clear();
    });
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject });
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  // Evaluates an expression in the page (promises awaited) and returns its JSON value.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) {
      throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
    }
    return result.value;
  }

  // Evaluates until the value is truthy.
  async waitFor(expression, timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let value;
      try {
        value = await this.evaluate(expression);
      } catch {
        value = undefined;  // the page may be between documents
      }
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  close() {
    this.ws.close();
  }
}
