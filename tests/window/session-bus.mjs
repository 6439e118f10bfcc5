// A private D-Bus session bus for a window test (Debian's dbus-daemon with its own configuration
// and socket), and the notification service stand-in on it (notification-service.py).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { RunningProcess } from '../support/processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));

function firstLine(child, name) {
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (d) => {
      text += d;
      const end = text.indexOf('\n');
      if (end >= 0) {
        child.stdout.off('data', onData);
        resolve(text.slice(0, end).trim());
      }
    };
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`${name} exited with ${code}`)));
  });
}

export async function startSessionBus() {
  const dir = mkdtempSync(join(tmpdir(), 'kestro-bus-'));
  const config = join(dir, 'session.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  // Its only complaint here is that it may not raise its file limit as a normal user's bus does.
  const child = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const proc = new RunningProcess(child, 'dbus-daemon');
  const address = await firstLine(child, 'dbus-daemon');
  return {
    address,
    async stop() {
      await proc.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The stand-in: `events` holds what programs did on the bus, in order. `markup: false` makes a
// service that does not read bodies as markup.
export async function startNotificationService(address, { markup = true } = {}) {
  const child = spawn('/usr/bin/python3', [join(here, 'notification-service.py'), ...(markup ? [] : ['--plain'])], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const proc = new RunningProcess(child, 'notification service');
  const events = [];
  const waiters = new Set();
  let rest = '';
  child.stdout.on('data', (d) => {
    rest += d;
    let end;
    while ((end = rest.indexOf('\n')) >= 0) {
      const line = rest.slice(0, end);
      rest = rest.slice(end + 1);
      if (!line.trim()) continue;
      events.push(JSON.parse(line));
      for (const w of [...waiters]) w();
    }
  });
  const service = {
    events,
    of: (kind) => events.filter((e) => e.event === kind),
    // Resolves with the first event from index `from` on that `match`es.
    next(match, { from = 0, timeoutMs = 15000 } = {}) {
      return new Promise((resolve, reject) => {
        const look = () => {
          const found = events.slice(from).find(match);
          if (!found) return false;
          waiters.delete(look);
          clearTimeout(timer);
          resolve(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.delete(look);
          reject(new Error(`no matching bus event in ${timeoutMs} ms; seen: ${JSON.stringify(events.slice(from))}`));
        }, timeoutMs);
        waiters.add(look);
        look();
      });
    },
    invoke(id, action = 'default') {
      child.stdin.write(`${JSON.stringify({ invoke: id, action })}\n`);
    },
    // The same click signal from another program on the bus, not the service.
    async spoof(id) {
      const from = events.length;
      child.stdin.write(`${JSON.stringify({ spoof: id })}\n`);
      await service.next((e) => e.event === 'spoofed' && e.id === id, { from });
    },
    stop: () => proc.stop(),
  };
  await service.next((e) => e.event === 'ready');
  return service;
}
