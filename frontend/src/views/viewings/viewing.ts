// The viewing form of the two dialogs: what they start from, what they send, the header's texts.
import type { Issue } from '../../lib/errors';
import { withoutListPrefix } from '../../lib/errors';
import { placeholderHue } from '../../lib/ids';
import type { ImageCrop } from '../../lib/images';

export interface ViewingForm {
  id: string;
  watchedOn: string | null;
  editionId: string | null;
  rating: number | null;
  notes: string | null;
  [member: string]: unknown;
}

export interface ViewingEntry {
  viewing: ViewingForm;
  work: {
    id: string;
    title: string;
    year: number | null;
    poster: { sha256: string; ext: string; crop: ImageCrop | null } | null;
    liked: boolean;
  };
  edition: string | null;
  number: number;
}

export function newViewing(id: string, today: string, editionId: string | null): ViewingForm {
  return { id, watchedOn: today, editionId, rating: null, notes: null };
}

// A plain copy for the core: an emptied text field is no value.
export function viewingToSend(form: ViewingForm): ViewingForm {
  const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : null);
  return {
    id: form.id,
    watchedOn: text(form.watchedOn),
    editionId: text(form.editionId),
    rating: typeof form.rating === 'number' ? form.rating : null,
    notes: text(form.notes),
  };
}

// The core names the stored viewing's fields under "viewings[i]."; the form names them bare.
export function formIssues(issues: readonly Issue[]): Issue[] {
  return withoutListPrefix(issues, 'viewings');
}

export const tintHue = placeholderHue;

/** The badge of the n-th viewing: none for the first. */
export function rankBadge(number: number, rank: (n: number) => string): string | null {
  return number > 1 ? rank(number) : null;
}

export function isSaveKey(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return (e.ctrlKey || e.metaKey) && (e.key === 'Enter' || e.key === 's' || e.key === 'S');
}
