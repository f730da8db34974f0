import { describe, expect, test } from 'vitest';
import { newId, placeholderHue } from './ids';

describe('newId', () => {
  test('version digit 7, variant 8 to b, lower-case text form', () => {
    for (let i = 0; i < 200; i++) {
      const id = newId();
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });

  test('the first 48 bits are the time in milliseconds, most significant first', () => {
    const at = 0x0123_4567_89ab;
    expect(newId(at).replace(/-/g, '').slice(0, 12)).toBe('0123456789ab');
  });

  test('two identifiers of one millisecond share the time and differ in the random part', () => {
    const now = Date.now();
    const a = newId(now);
    const b = newId(now);
    expect(a.slice(0, 13)).toBe(b.slice(0, 13));
    expect(a).not.toBe(b);
  });

  test('the version and variant bits keep the random bits beside them', () => {
    const id = newId(0, (bytes) => bytes.fill(0xff));
    expect(id).toBe('00000000-0000-7fff-bfff-ffffffffffff');
    expect(newId(0, (bytes) => bytes.fill(0))).toBe('00000000-0000-7000-8000-000000000000');
  });
});

describe('placeholderHue', () => {
  test('stable, within 0 to 359, and the 32-bit wrap is honoured', () => {
    expect(placeholderHue('')).toBe(0);
    expect(placeholderHue('a')).toBe(97);
    const id = '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b';
    expect(placeholderHue(id)).toBe(placeholderHue(id));
    // A long identifier overflows 32 bits many times over.
    let h = 0;
    for (const c of id) h = (Math.imul(h, 31) + c.charCodeAt(0)) | 0;
    expect(placeholderHue(id)).toBe(Math.abs(h % 360));
    expect(placeholderHue(id)).toBeGreaterThanOrEqual(0);
    expect(placeholderHue(id)).toBeLessThan(360);
  });
});
