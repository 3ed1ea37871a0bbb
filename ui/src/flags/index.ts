export { countryCodes } from "./countryCodes";
export { countryNameTable } from "./countryNameTable";
export { flagCodeFor } from "./flagCodeFor";
export { CountryFlag, flagImageUrl } from "./CountryFlag";
