// The work picker's search: 200 ms after the last keystroke, the first eight matching works of the
// library that are not excluded; an answer counts only while the field still holds its text.
import type { LibraryItem } from '../../lib/library/cards';

export const FINDER_DELAY = 200;
export const FINDER_ITEMS = 8;

export interface FinderCalls {
  ids(text: string): Promise<string[]>;
  items(ids: string[], text: string): Promise<LibraryItem[]>;
}

export class WorkFinder {
  private typed = '';
  private answered: string | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** The offered items; null while nothing was answered for the text. */
  offer: LibraryItem[] | null = null;

  constructor(
    private readonly calls: FinderCalls,
    private readonly excluded: () => ReadonlySet<string>,
    private readonly changed: (offer: LibraryItem[] | null) => void,
  ) {}

  get text(): string {
    return this.typed;
  }

  type(text: string): void {
    this.typed = text;
    this.stop();
    const query = text.trim();
    // An offer made for another text is not shown (nor picked by Enter) while the new one is awaited.
    if (query !== this.answered) this.show(null, null);
    if (query === '') return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.run(query);
    }, FINDER_DELAY);
  }

  clear(): void {
    this.type('');
  }

  stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private show(offer: LibraryItem[] | null, query: string | null): void {
    if (offer === null && this.offer === null) return;
    this.offer = offer;
    this.answered = query;
    this.changed(offer);
  }

  private async run(query: string): Promise<void> {
    let offer: LibraryItem[];
    try {
      const excluded = this.excluded();
      const ids = (await this.calls.ids(query)).filter((id) => !excluded.has(id)).slice(0, FINDER_ITEMS);
      offer = ids.length === 0 ? [] : await this.calls.items(ids, query);
    } catch {
      offer = [];
    }
    if (this.typed.trim() === query) this.show(offer, query);
  }
}

/** A picked work's line: its title, " (year)", and the series mark. */
export function itemText(item: Pick<LibraryItem, 'title' | 'year'>): string {
  return item.year !== null && item.year !== undefined ? `${item.title} (${item.year})` : item.title;
}
