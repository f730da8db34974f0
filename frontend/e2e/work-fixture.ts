// A library for the work page's tests, made through the core's own commands, and the ways to read
// it back: the page's requests, work_details and the database through the sqlite3 program.
import type { Page, Request } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { command, type Host } from './host';

const pad = (n: number) => String(n).padStart(12, '0');
export const workId = (n: number) => `0190b000-0000-7000-8000-${pad(n)}`;
export const editionId = (n: number) => `0190e000-0000-7000-8000-${pad(n)}`;
export const anyId = (prefix: number, n: number) => `0190${prefix.toString(16).padStart(4, '0')}-0000-7000-8000-${pad(n)}`;

export const call = command;

export type CallLog = { cmd: string; body: Record<string, unknown> }[];

// The command calls the page makes, with their bodies, in the order sent.
export function callLog(page: Page): CallLog {
  const log: CallLog = [];
  page.on('request', (r: Request) => {
    const m = /\/invoke\/([a-z_]+)$/.exec(r.url());
    if (m) log.push({ cmd: m[1] as string, body: JSON.parse(r.postData() || '{}') });
  });
  return log;
}
export const sent = (log: CallLog, cmd: string) => log.filter((c) => c.cmd === cmd);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = (crcTable[(c ^ b) & 0xff] as number) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A PNG of two colour bands, so that a crop or a scale shows. */
export function png(width: number, height: number, top: [number, number, number], bottom: [number, number, number]): Buffer {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) {
    const [r, g, b] = y < height / 2 ? top : bottom;
    for (let x = 0; x < width; x++) raw.set([r, g, b], y * row + 1 + x * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

export function findFile(dir: string, name: string): string | null {
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    const stat = statSync(path);
    if (stat.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry === name) return path;
  }
  return null;
}

/** One query of the open library's database, read by the sqlite3 program; rows of "|"-joined columns. */
export function sqlite(host: Host, query: string): string[] {
  const db = findFile(host.home, 'catalog.db');
  if (!db) throw new Error('no catalog.db under the home folder');
  const out = execFileSync('sqlite3', ['-readonly', db, query], { encoding: 'utf8' });
  return out.split('\n').filter((l) => l !== '');
}

export interface WorkSpec {
  id: string;
  title: string;
  kind?: 'movie' | 'series';
  year?: number;
  actors?: number;
  extra?: Record<string, unknown>;
}

export async function saveWork(page: Page, spec: WorkSpec): Promise<void> {
  const credits = Array.from({ length: spec.actors ?? 0 }, (_, i) => ({
    id: anyId(0xc4ed, i + 1 + (spec.actors ?? 0) * 1000 + Number(spec.id.slice(-6))),
    personId: anyId(0xbe50, i + 1),
    personName: `Actor ${String(i + 1).padStart(2, '0')}`,
    role: 'cast',
    character: `Character ${i + 1}`,
  }));
  await call(page, 'save_work', {
    work: { id: spec.id, kind: spec.kind ?? 'movie', originalTitle: spec.title, year: spec.year ?? 2001, credits, ...spec.extra },
    imports: [],
  });
}

export interface EditionSpec {
  id: string;
  work: string;
  medium: string;
  resolution?: string;
  dolbyVision?: boolean;
  extra?: Record<string, unknown>;
}

export async function saveEdition(page: Page, spec: EditionSpec): Promise<void> {
  const track = spec.resolution
    ? [{ id: anyId(0x7ac0, Number(spec.id.slice(-6))), discId: null, resolution: spec.resolution, hdr10: !!spec.dolbyVision, hdr10Plus: false, dolbyVision: !!spec.dolbyVision, hlg: false }]
    : [];
  await call(page, 'save_edition', {
    edition: {
      id: spec.id,
      medium: spec.medium,
      nature: 'physical',
      ownership: 'owned',
      items: [{ id: anyId(0x17e0, Number(spec.id.slice(-6))), workId: spec.work, cutId: null }],
      videoTracks: track,
      ...spec.extra,
    },
  });
}

export async function importImage(page: Page, host: Host, owner: Record<string, string>, role: string, image: Buffer, name: string): Promise<void> {
  const path = join(host.home, name);
  writeFileSync(path, image);
  await call(page, 'import_artwork', { owner, path, role, makePrimary: role === 'poster' });
}

export async function addViewings(page: Page, id: string, count: number, from = 1): Promise<void> {
  for (let i = from; i < from + count; i++) {
    const day = String((i % 28) + 1).padStart(2, '0');
    await call(page, 'add_viewing', {
      id,
      viewing: { id: anyId(0x7e00, i + Number(id.slice(-6)) * 100), watchedOn: `2020-01-${day}`, editionId: null, rating: null, notes: `Viewing ${i}` },
    });
  }
}

/** Today's local date as the page writes it. */
export function today(): string {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
}

/** Opens a work from the library page, as a click on its card does. */
export async function openWork(page: Page, host: Host, id: string): Promise<void> {
  await page.goto(host.url);
  await page.locator(`[data-work="${id}"]`).click();
  await page.locator(`[data-work-page="${id}"]`).waitFor();
}
