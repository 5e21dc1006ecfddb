// Program-wide globals of brix, defined once, in dependency order.
namespace brix {}
