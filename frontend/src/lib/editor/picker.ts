// The multi-choice picker's list: a few matches not chosen yet, and whether to offer a creation.
export interface PickerOption {
  id: string;
  name: string;
}

export const pickerMatches = 8;

export interface PickerList {
  matches: PickerOption[];
  create: string | null;
}

export function pickerList(
  options: readonly PickerOption[],
  chosen: readonly string[],
  text: string,
  canCreate: boolean,
): PickerList {
  const typed = text.trim();
  if (typed === '') return { matches: [], create: null };
  const lower = typed.toLowerCase();
  const matches = options
    .filter((o) => !chosen.includes(o.id) && o.name.toLowerCase().includes(lower))
    .slice(0, pickerMatches);
  const exists = options.some((o) => o.name.trim().toLowerCase() === lower);
  return { matches, create: canCreate && !exists ? typed : null };
}
