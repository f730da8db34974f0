// A paste whose event carries no files (WebKitGTK gives a pasted image none): the window host reads
// the clipboard's image itself. Outside the window there is nothing more to read.
import { invoke, isWindowHost } from '../../lib/transport';

export const READ_CLIPBOARD_IMAGE = 'plugin:clipboard|read_image';

/** The host's answer: the image's type and its bytes in base64, or null without an image. */
export interface ClipboardAnswer {
  type: string;
  base64: string;
}

/** A paste into a text field belongs to the field: the clipboard's image is not asked for. */
export function pasteGoesIntoText(target: EventTarget | null): boolean {
  const el = target as { tagName?: unknown; isContentEditable?: unknown } | null;
  if (!el || typeof el.tagName !== 'string') return false;
  return el.isContentEditable === true || ['INPUT', 'TEXTAREA'].includes(el.tagName.toUpperCase());
}

/** The answer as a file the bytes path takes, or null when it holds no readable image. */
export function clipboardFile(answer: unknown): File | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { type, base64 } = answer as Partial<ClipboardAnswer>;
  if (typeof type !== 'string' || !type.startsWith('image/') || typeof base64 !== 'string' || base64 === '') return null;
  let text: string;
  try {
    text = atob(base64);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  const extension = type.slice('image/'.length).replace(/[^a-z0-9]/gi, '') || 'png';
  return new File([bytes], `clipboard.${extension}`, { type });
}

/** The clipboard's image read by the window host; null elsewhere, without one, or when the read fails. */
export async function clipboardImage(): Promise<File | null> {
  if (!isWindowHost()) return null;
  try {
    return clipboardFile(await invoke<ClipboardAnswer | null>(READ_CLIPBOARD_IMAGE));
  } catch {
    return null;
  }
}
