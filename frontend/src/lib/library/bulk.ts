// The change the bulk edit dialog sends for the selected works.

/** The category list: keep each work's category, take it away, or set one. */
export type CategoryChoice = { keep: true } | { keep: false; categoryId: string | null };

export interface BulkForm {
  category: CategoryChoice;
  addTagIds: string[];
  removeTagIds: string[];
  addGenreIds: string[];
  removeGenreIds: string[];
}

export interface BulkWorkChange {
  setCategory: boolean;
  categoryId: string | null;
  addTagIds: string[];
  removeTagIds: string[];
  addGenreIds: string[];
  removeGenreIds: string[];
}

export function bulkChange(form: BulkForm): BulkWorkChange {
  return {
    setCategory: !form.category.keep,
    categoryId: form.category.keep ? null : form.category.categoryId,
    addTagIds: [...form.addTagIds],
    removeTagIds: [...form.removeTagIds],
    addGenreIds: [...form.addGenreIds],
    removeGenreIds: [...form.removeGenreIds],
  };
}

/** Whether applying would change anything at all. */
export function changesSomething(form: BulkForm): boolean {
  return (
    !form.category.keep ||
    form.addTagIds.length + form.removeTagIds.length + form.addGenreIds.length + form.removeGenreIds.length > 0
  );
}
