import { describe, expect, it } from 'vitest';
import { clipboardFile, pasteGoesIntoText } from './clipboard';

const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff];
const base64 = btoa(String.fromCharCode(...png));

describe('the clipboard image of the window host', () => {
  it('gives the exact bytes as a file of its type', async () => {
    const file = clipboardFile({ type: 'image/png', base64 });
    expect(file?.type).toBe('image/png');
    expect(file?.name).toBe('clipboard.png');
    expect([...new Uint8Array(await file!.arrayBuffer())]).toEqual(png);
  });

  it.each([
    { answer: null, why: 'no image' },
    { answer: 'x', why: 'not a record' },
    { answer: { type: 'text/plain', base64 }, why: 'not an image type' },
    { answer: { type: 'image/png', base64: '' }, why: 'no bytes' },
    { answer: { type: 'image/png', base64: '@@not base64@@' }, why: 'unreadable bytes' },
    { answer: { type: 'image/png' }, why: 'bytes missing' },
  ])('gives nothing for $why', ({ answer }) => {
    expect(clipboardFile(answer)).toBeNull();
  });

  it.each([
    { target: { tagName: 'INPUT' }, text: true },
    { target: { tagName: 'textarea' }, text: true },
    { target: { tagName: 'DIV', isContentEditable: true }, text: true },
    { target: { tagName: 'BUTTON', isContentEditable: false }, text: false },
    { target: { tagName: 'BODY' }, text: false },
    { target: null, text: false },
  ])('a paste on $target.tagName goes into text: $text', ({ target, text }) => {
    expect(pasteGoesIntoText(target as EventTarget | null)).toBe(text);
  });
});
