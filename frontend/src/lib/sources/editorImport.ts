// What the work editor keeps of a source import between "Fill in the form" and the save, and the steps after it.
import type { Applied, ChosenImage, PendingImport } from './review';

export interface AfterSaveCalls {
  saveChildren(args: { seriesId: string; seasons: unknown[] }): Promise<unknown>;
  importImage(args: ChosenImage & { workId: string }): Promise<unknown>;
  errorText(failure: unknown): string;
}

/** The applied work's fields go into the form; the form keeps its own identity and times. */
export function takeApplied<W extends Record<string, unknown>>(form: W, applied: W): void {
  for (const [member, value] of Object.entries(applied)) {
    if (member === 'id' || member === 'createdAt' || member === 'updatedAt') continue;
    (form as Record<string, unknown>)[member] = structuredClone(value);
  }
}

export class SourceImports {
  private pending: PendingImport[] = [];
  private images: ChosenImage[] = [];
  private seasons: unknown[] | null = null;

  constructor(private readonly calls: AfterSaveCalls) {}

  /** A later apply replaces what an earlier one left. */
  take(applied: Pick<Applied<unknown>, 'imports' | 'images' | 'seasons'>): void {
    this.pending = applied.imports;
    this.images = applied.images;
    this.seasons = applied.seasons;
  }

  imports(): PendingImport[] {
    return this.pending;
  }

  get hasPending(): boolean {
    return this.pending.length > 0;
  }

  /** After a successful save: the imports are stored; seasons and images follow, each failure on its own, none tried twice. */
  async afterSave(workId: string): Promise<{ errors: string[]; artworks: unknown[] }> {
    this.pending = [];
    const errors: string[] = [];
    const artworks: unknown[] = [];
    const seasons = this.seasons;
    this.seasons = null;
    if (seasons !== null) {
      try {
        await this.calls.saveChildren({ seriesId: workId, seasons });
      } catch (failure) {
        errors.push(this.calls.errorText(failure));
      }
    }
    const images = this.images;
    this.images = [];
    for (const image of images) {
      try {
        artworks.push(await this.calls.importImage({ ...image, workId }));
      } catch (failure) {
        errors.push(this.calls.errorText(failure));
      }
    }
    return { errors, artworks };
  }
}
