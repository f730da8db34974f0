// A fake of the Wikidata API over TLS (scripts/testing/wikidata_server.py) with a CA made for the
// test, and the loopback host's built-in Wikidata pointed at it.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test as hostTest } from './host';

export interface Fake {
  url: string;
  ca: string;
  requests(): { path: string; userAgent: string; accept: string }[];
}

export const test = hostTest.extend<{ wikidata: Fake }>({
  wikidata: async ({}, use) => {
    const dir = mkdtempSync(join(tmpdir(), 'rvh-wikidata-'));
    const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    const run = (args: string[]) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
    writeFileSync(join(dir, 'san.ext'), 'subjectAltName=DNS:localhost,IP:127.0.0.1');
    run(['req', '-x509', ...key, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1', '-subj', '/CN=rvh-e2e-ca']);
    run(['req', ...key, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost']);
    run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
      '-days', '1', '-extfile', 'san.ext']);
    const log = join(dir, 'requests.log');
    const script = resolve(import.meta.dirname, '../../scripts/testing/wikidata_server.py');
    const child = spawn('python3', [script, '--cert', join(dir, 'server.pem'), '--key', join(dir, 'server.key'), '--log', log],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise<number>((done, fail) => {
      let out = '';
      child.stdout?.on('data', (c: Buffer) => {
        out += c.toString();
        const m = /^port (\d+)$/m.exec(out);
        if (m) done(Number(m[1]));
      });
      child.on('exit', (code) => fail(new Error(`the fake ended with ${code}`)));
    });
    await use({
      url: `https://127.0.0.1:${port}/w/api.php`,
      ca: join(dir, 'ca.pem'),
      requests: () =>
        existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l)) : [],
    });
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  },
  hostEnv: async ({ wikidata }, use) => {
    await use({ RVH_TEST_WIKIDATA_URL: wikidata.url, RVH_TEST_CA_FILE: wikidata.ca });
  },
});
