// The group's tables: rules and severities, the local business types, the
// recommended members, the day names, the street abbreviations and the
// patterns (Unicode digit and space classes).
#include <cmath>

#include "checks/local/rules.h"

namespace checks::local {

// run() makes one deferred result for each entry, in this order, and finds it by id among the
// results of after(). A new rule therefore needs an entry here, one in SEVERITY() and a put in
// after(); an id listed here without a put ends in a KeyError when its result is resolved.
const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"LO-900", "No LocalBusiness Markup"},  {"LO-901", "Lacks a Name or Address"},
      {"LO-902", "Recommended Properties"},   {"LO-903", "Decimal Places"},
      {"LO-904", "Does Not Work"},            {"LO-905", "Country Code"},
      {"LO-906", "Opening Hours"},            {"LO-907", "Generic LocalBusiness"},
      {"LO-908", "Not Shown on the Page"},    {"LO-909", "Not Indexable"},
      {"LO-910", "Store Locator"},            {"LO-911", "Different From Its Markup"},
      {"LO-912", "Across Pages"},             {"LO-913", "Google Business Profile"},
  };
  return t;
}

// Holds the same 14 ids as EXPECT(), and group() hands both tables over together, so the two lists
// should change together.
const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"LO-900", "review"}, {"LO-901", "fail"},   {"LO-902", "review"},   {"LO-903", "fail"},
      {"LO-904", "fail"},   {"LO-905", "review"}, {"LO-906", "review"},   {"LO-907", "review"},
      {"LO-908", "review"}, {"LO-909", "review"}, {"LO-910", "review"},   {"LO-911", "optional"},
      {"LO-912", "optional"}, {"LO-913", "optional"},
  };
  return t;
}

// Both limits must hold. Of 10 pages the share asks for 3, but the fixed minimum still requires 5;
// of 100 pages the share rules, so 29 is too few and 31 is enough. With considered at 0 the share
// is taken of 1 page, and the minimum of 5 decides.
bool footer(size_t count, size_t considered) {
  const double share = FOOTER_SHARE * static_cast<double>(considered ? considered : 1);
  return count >= static_cast<size_t>(FOOTER_PAGES) && static_cast<double>(count) >= share;
}

namespace {

// Kept apart from the other types because tables() enters these in two sets, FOOD and LOCAL_TYPES.
// A food type moved to the list below would lose its FOOD entry.
constexpr std::string_view FOOD_TYPES[] = {"FoodEstablishment", "Bakery", "BarOrPub", "Brewery", "CafeOrCoffeeShop",
                                           "Distillery", "FastFoodRestaurant", "IceCreamShop", "Restaurant",
                                           "Winery"};

// Bare type names without a schema.org prefix. The sets built from them compare text exactly,
// including case, so "Bookstore" would not match "BookStore".
constexpr std::string_view OTHER_TYPES[] = {
    "LocalBusiness", "AnimalShelter", "ArchiveOrganization", "AutomotiveBusiness", "AutoBodyShop", "AutoDealer",
    "AutoPartsStore", "AutoRental", "AutoRepair", "AutoWash", "GasStation", "MotorcycleDealer", "MotorcycleRepair",
    "ChildCare", "Dentist", "DryCleaningOrLaundry", "EmergencyService", "FireStation", "Hospital", "PoliceStation",
    "EmploymentAgency", "EntertainmentBusiness", "AdultEntertainment", "AmusementPark", "ArtGallery", "Casino",
    "ComedyClub", "MovieTheater", "NightClub", "FinancialService", "AccountingService", "AutomatedTeller",
    "BankOrCreditUnion", "InsuranceAgency", "GovernmentOffice", "PostOffice", "HealthAndBeautyBusiness",
    "BeautySalon", "DaySpa", "HairSalon", "HealthClub", "NailSalon", "TattooParlor", "HomeAndConstructionBusiness",
    "Electrician", "GeneralContractor", "HVACBusiness", "HousePainter", "Locksmith", "MovingCompany", "Plumber",
    "RoofingContractor", "InternetCafe", "LegalService", "Attorney", "Notary", "Library", "LodgingBusiness",
    "BedAndBreakfast", "Campground", "Hostel", "Hotel", "Motel", "Resort", "SkiResort", "VacationRental",
    "MedicalBusiness", "CommunityHealth", "Dermatology", "DietNutrition", "Emergency", "Geriatric", "Gynecologic",
    "MedicalClinic", "CovidTestingFacility", "Midwifery", "Nursing", "Obstetric", "Oncologic", "Optician",
    "Optometric", "Otolaryngologic", "Pediatric", "Pharmacy", "Physician", "IndividualPhysician", "PhysiciansOffice",
    "Physiotherapy", "PlasticSurgery", "Podiatric", "PrimaryCare", "Psychiatric", "PublicHealth",
    "ProfessionalService", "RadioStation", "RealEstateAgent", "RecyclingCenter", "SelfStorage", "ShoppingCenter",
    "SportsActivityLocation", "BowlingAlley", "ExerciseGym", "GolfCourse", "PublicSwimmingPool", "SportsClub",
    "StadiumOrArena", "TennisComplex", "Store", "BikeStore", "BookStore", "ClothingStore", "ComputerStore",
    "ConvenienceStore", "DepartmentStore", "ElectronicsStore", "Florist", "FurnitureStore", "GardenStore",
    "GroceryStore", "HardwareStore", "HobbyShop", "HomeGoodsStore", "JewelryStore", "LiquorStore",
    "MensClothingStore", "MobilePhoneStore", "MovieRentalStore", "MusicStore", "OfficeEquipmentStore", "OutletStore",
    "PawnShop", "PetStore", "ShoeStore", "SportingGoodsStore", "TireShop", "ToyStore", "WholesaleStore",
    "TelevisionStation", "TouristInformationCenter", "TravelAgency"};

// The web map services: Google's /maps path on any of its country domains,
// its maps subdomain, its short links, Apple Maps, OpenStreetMap and Bing.
constexpr const char* MAP_PATTERN =
    R"(google(?:\.[a-z]{2,3}){1,2}/maps|maps\.google(?:apis)?\.[a-z]{2,3}|goo\.gl/maps|maps\.app\.goo\.gl|)"
    R"(maps\.apple\.com|openstreetmap\.org|bing\.com/maps)";

}  // namespace

// Built on the first call and shared from then on. C++ lets one thread build a function's static
// while others wait, so concurrent first calls get the same finished tables.
const Tables& tables() {
  using core::regex::IGNORECASE;
  using core::regex::Regex;
  // The values below fill the members of Tables by position: three empty sets, the two recommended
  // lists, the street map, then TIME, DATE, PHONE_RUN, MAP and DECIMAL. Two neighbours of the same
  // type can be swapped without a compile error, so a change in the struct's order must be
  // repeated here.
  static const Tables t = [] {
    // TIME takes "09:30" or "23:59:59+02:00" but not "24:00" or "9:30". DATE checks the shape
    // alone, so "2024-13-45" matches. PHONE_RUN needs at least eight characters from its first
    // digit to its last, which passes over short numbers. In the street map several spellings lead
    // to one form, as "avenue" and "av" both give "ave".
    Tables x{
        {},
        {},
        {},
        {"telephone", "url", "geo", "openingHoursSpecification", "priceRange"},
        {"menu", "servesCuisine"},
        {{"street", "st"},   {"avenue", "ave"}, {"av", "ave"},     {"road", "rd"},     {"boulevard", "blvd"},
         {"drive", "dr"},    {"lane", "ln"},    {"court", "ct"},   {"place", "pl"},    {"terrace", "ter"},
         {"parkway", "pkwy"}, {"highway", "hwy"}, {"circle", "cir"}, {"suite", "ste"},  {"apartment", "apt"},
         {"building", "bldg"}, {"floor", "fl"},  {"square", "sq"},  {"unit", "unit"},   {"north", "n"},
         {"south", "s"},     {"east", "e"},     {"west", "w"},     {"number", "no"},   {"#", "no"}},
        Regex(R"(^([01]\d|2[0-3]):[0-5]\d(:[0-5]\d)?(Z|[+-]\d{2}:?\d{2})?$)"),
        Regex(R"(^\d{4}-\d{2}-\d{2}$)"),
        Regex(R"(\+?\(?\d[\d\s().\-\u00a0]{6,}\d)"),
        Regex(MAP_PATTERN, IGNORECASE),
        Regex(R"(-?\d+(\.\d+)?)"),
    };
    // The comma makes both inserts the loop's body, so every food type is also a local type.
    for (auto n : FOOD_TYPES) x.FOOD.insert(n), x.LOCAL_TYPES.insert(n);
    // The sets hold views, not copies, of these names. That works because string literals last as
    // long as the program; a name built at run time would dangle.
    for (auto n : OTHER_TYPES) x.LOCAL_TYPES.insert(n);
    // Seven weekdays and PublicHolidays, again as bare names compared exactly, so "monday" or
    // "Mon" is not in the set.
    for (auto n : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "PublicHolidays"})
      x.DAYS.insert(n);
    return x;
  }();
  return t;
}

}  // namespace checks::local
