// Which person a credit names while its name is typed.
export interface PersonSuggestion {
  id: string;
  name: string;
}

export interface PersonStart {
  personId: string;
  personName: string;
}

// A new name gets the id `fresh` makes; it is only asked for when no other id fits.
export function personIdFor(
  text: string,
  suggestions: readonly PersonSuggestion[],
  start: PersonStart,
  fresh: () => string,
): string {
  const typed = text.trim();
  const lower = typed.toLowerCase();
  const match = suggestions.find((s) => s.name.trim().toLowerCase() === lower);
  if (match) return match.id;
  if (typed === start.personName.trim()) return start.personId;
  return fresh();
}

export const personSearchDelay = 150;
export const personSearchMinimum = 2;

export function wantsSuggestions(text: string): boolean {
  return [...text.trim()].length >= personSearchMinimum;
}

// One input's view of the rule: the new id is made once, however many new names are typed.
export class PersonIdentity {
  private fresh: string | undefined;

  constructor(
    private readonly start: PersonStart,
    private readonly makeId: () => string,
  ) {}

  idFor(text: string, suggestions: readonly PersonSuggestion[]): string {
    return personIdFor(text, suggestions, this.start, () => (this.fresh ??= this.makeId()));
  }
}
