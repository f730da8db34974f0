// Formatters made once per language and reused, so switching back and forth does not rebuild them.

const numberFormats = new Map<string, Intl.NumberFormat>();

export function numberFormat(locale: string, maximumFractionDigits = 3): Intl.NumberFormat {
  const key = `${locale}/${maximumFractionDigits}`;
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits });
    numberFormats.set(key, f);
  }
  return f;
}

export function num(locale: string, value: number): string {
  return numberFormat(locale).format(value);
}

// French takes the singular for 0 and 1; English and German for exactly 1.
export function isSingular(locale: string, count: number): boolean {
  return locale === 'fr' ? Math.abs(count) < 2 : count === 1;
}
