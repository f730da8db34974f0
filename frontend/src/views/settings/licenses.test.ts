import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { licenses } from './licenses';

const frontend = resolve(import.meta.dirname, '../../..');
const lock = JSON.parse(readFileSync(join(frontend, 'package-lock.json'), 'utf8')) as {
  packages: Record<string, { dev?: boolean; license?: string; version?: string }>;
};
const lockEntry = (name: string) => lock.packages[`node_modules/${name}`];

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : path.endsWith('.js') ? [path] : [];
  });
}

// The packages the page's own code pulls in: Svelte and what its browser runtime imports.
function bundledPackages(): Set<string> {
  const svelte = join(frontend, 'node_modules/svelte/src');
  const runtime = [
    ...files(join(svelte, 'internal/client')),
    ...files(join(svelte, 'internal/shared')),
    ...files(join(svelte, 'store')),
    join(svelte, 'index-client.js'),
  ];
  const found = new Set(['svelte']);
  for (const path of runtime) {
    for (const line of readFileSync(path, 'utf8').split('\n')) {
      // Type-only imports live in comments and bring no code; "#" names are the package's own files.
      const m = /^\s*(?:import|export)\b.*\bfrom\s+'([^'./#][^']*)'/.exec(line);
      if (!m) continue;
      const spec = m[1] as string;
      found.add(spec.startsWith('@') ? spec.split('/').slice(0, 2).join('/') : (spec.split('/')[0] as string));
    }
  }
  return found;
}

const listed = new Map(licenses.filter((l) => l.package).map((l) => [l.package as string, l]));

describe('the licence list', () => {
  test('names every production dependency of the lock file', () => {
    const production = Object.entries(lock.packages)
      .filter(([path, p]) => path.startsWith('node_modules/') && !p.dev)
      .map(([path]) => path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length));
    expect(production.filter((name) => !listed.has(name))).toEqual([]);
  });

  test('names every package bundled into the page', () => {
    const bundled = [...bundledPackages()];
    expect(bundled).toContain('clsx');
    expect(bundled.filter((name) => !listed.has(name))).toEqual([]);
  });

  test('each package entry is in the lock file under the same licence', () => {
    for (const [name, entry] of listed) {
      expect(lockEntry(name), name).toBeDefined();
      expect(entry.license, name).toBe(lockEntry(name)?.license);
    }
  });

  test('every entry has a name, a web address and a licence, and a text or a notice', () => {
    for (const entry of licenses) {
      expect(entry.name.trim(), JSON.stringify(entry)).not.toBe('');
      expect(entry.url, entry.name).toMatch(/^https:\/\//);
      expect(entry.license, entry.name).toMatch(/^[A-Za-z0-9.-]+$/);
      expect((entry.text ?? entry.notice ?? '').trim(), entry.name).not.toBe('');
    }
  });
});
