// Starting and stopping the real services tests need (relays, gateway stand-in, kestro-serve).
import { spawn } from 'node:child_process';

// Every service a test file started; whatever a test forgot to stop ends with the test file, so
// it can neither keep the file from finishing nor hold its port for the next file.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

// Spawns a program and resolves once a line of its output matches `ready`.
export function startProcess(command, args, { ready, env, timeoutMs = 20000, name = command } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${name} did not start within ${timeoutMs} ms:\n${output}`));
    }, timeoutMs);
    const onData = (chunk) => {
      output += chunk;
      if (ready.test(output)) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        child.stderr.off('data', onData);
        child.stdout.resume();
        child.stderr.resume();
        child.unref();
        child.stdout.unref();
        child.stderr.unref();
        resolve(new RunningProcess(child, name));
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} exited with ${code} before it was ready:\n${output}`));
    });
  });
}

export class RunningProcess {
  constructor(child, name) {
    this.child = child;
    this.name = name;
    running.add(child);
    this.exited = new Promise((r) =>
      child.once('exit', (code, signal) => {
        running.delete(child);
        r({ code, signal });
      }),
    );
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 3000);
    await this.exited;
    clearTimeout(timer);
  }
}
