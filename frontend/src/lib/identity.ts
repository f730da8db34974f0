// Fixed at build time; not a message: the product's name reads the same in every language.
export const productName = 'Reelhaven';
